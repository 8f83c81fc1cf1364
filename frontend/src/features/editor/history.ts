// Undo and redo over whole states of the thing being edited. The editor hands
// in a snapshot after each change; changes that belong to one gesture (the
// moves of one drag, the keystrokes typed into one box) carry the same group
// and become one step.

/** How many steps back the editor keeps at the least. */
export const HISTORY_LIMIT = 200

export class EditHistory<T> {
  private past: T[] = []
  private future: T[] = []
  private group: string | null = null

  constructor(
    private state: T,
    private readonly limit = HISTORY_LIMIT,
    private readonly same: (a: T, b: T) => boolean = Object.is,
  ) {}

  get current(): T {
    return this.state
  }

  get canUndo(): boolean {
    return this.past.length > 0
  }

  get canRedo(): boolean {
    return this.future.length > 0
  }

  /**
   * Takes the state after a change. A state equal to the current one is no
   * change. With the group of the step before, the change joins that step; a
   * step whose changes cancel out is dropped.
   */
  record(state: T, group: string | null = null): void {
    if (this.same(state, this.state)) return
    this.future = []
    if (group !== null && group === this.group && this.past.length > 0) {
      const before = this.past[this.past.length - 1]
      if (this.same(state, before)) {
        this.past.pop()
        this.state = before
        this.group = null
      } else {
        this.state = state
      }
      return
    }
    this.past.push(this.state)
    if (this.past.length > this.limit) this.past.splice(0, this.past.length - this.limit)
    this.state = state
    this.group = group
  }

  /** Ends the running group: the next change is a step of its own, whatever its group. */
  endGroup(): void {
    this.group = null
  }

  /** The state before the last step, or null when there is none. */
  undo(): T | null {
    const prev = this.past.pop()
    if (prev === undefined) return null
    this.future.push(this.state)
    this.state = prev
    this.group = null
    return prev
  }

  /** The state the last undo left, or null when there is none. */
  redo(): T | null {
    const next = this.future.pop()
    if (next === undefined) return null
    this.past.push(this.state)
    this.state = next
    this.group = null
    return next
  }
}
