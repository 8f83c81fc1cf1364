// Undo and redo of the editor's working copy. The history holds the copy as
// JSON, one state per step. Every change of the copy is recorded when Vue next
// flushes; a gesture (one drag, typing in one box) names a group, so it
// becomes one step however many changes it makes.
import { computed, markRaw, ref, watch, type Ref } from 'vue'
import type { Template } from '../../api/types'
import { EditHistory } from './history'

export function useEditHistory(tpl: Ref<Template>, onRestore: () => void) {
  const snapshot = () => JSON.stringify(tpl.value)
  const history = markRaw(new EditHistory<string>(snapshot()))
  const tick = ref(0)
  const savedState = ref(history.current)
  let gesture: string | null = null
  let gestureCount = 0

  const canUndo = computed(() => tick.value >= 0 && history.canUndo)
  const canRedo = computed(() => tick.value >= 0 && history.canRedo)
  const hasChanges = computed(() => tick.value >= 0 && history.current !== savedState.value)

  function checkpoint(group: string | null = gesture) {
    history.record(snapshot(), group)
    tick.value++
  }

  watch(tpl, () => checkpoint(), { deep: true })

  function newGesture(kind: string): string {
    return `${kind}:${++gestureCount}`
  }

  /** Starts a gesture of `kind`: the changes until it ends are one step. */
  function beginGesture(kind: string) {
    gesture = newGesture(kind)
  }

  /** Ends the gesture in progress when it is of `kind`. */
  function endGesture(kind: string) {
    if (gesture?.startsWith(`${kind}:`)) gesture = null
  }

  function restore(state: string) {
    tpl.value = JSON.parse(state) as Template
    tick.value++
    onRestore()
  }

  function undo() {
    checkpoint()
    const state = history.undo()
    if (state !== null) restore(state)
  }

  function redo() {
    checkpoint()
    const state = history.redo()
    if (state !== null) restore(state)
  }

  // Typing into one box is one step: the group lasts while the box has focus.
  function isTypingBox(el: EventTarget | null): boolean {
    return el instanceof HTMLInputElement && ['text', 'number', 'color', 'search'].includes(el.type)
  }

  function onFocusIn(e: FocusEvent) {
    if (isTypingBox(e.target)) beginGesture('box')
  }

  function onFocusOut(e: FocusEvent) {
    if (!isTypingBox(e.target) || !gesture?.startsWith('box:')) return
    checkpoint()
    gesture = null
  }

  /** The copy as it stands, to be marked saved once the host has it. */
  function stateToSave(): string {
    return snapshot()
  }

  function markSaved(state: string) {
    savedState.value = state
  }

  return {
    canUndo,
    canRedo,
    hasChanges,
    checkpoint,
    newGesture,
    beginGesture,
    endGesture,
    undo,
    redo,
    onFocusIn,
    onFocusOut,
    stateToSave,
    markSaved,
  }
}
