import { describe, expect, it } from 'vitest'
import { EditHistory, HISTORY_LIMIT } from '../history'

/** Undoes until nothing is left; gives the states passed through, newest first. */
function undoAll<T>(h: EditHistory<T>): T[] {
  const seen: T[] = []
  for (let s = h.undo(); s !== null; s = h.undo()) seen.push(s)
  return seen
}

describe('EditHistory', () => {
  it('undoes and redoes step by step, and a new change drops what could be redone', () => {
    const h = new EditHistory('a')
    h.record('b')
    h.record('c')
    expect([h.canUndo, h.canRedo]).toEqual([true, false])
    expect(h.undo()).toBe('b')
    expect(h.undo()).toBe('a')
    expect(h.undo()).toBeNull()
    expect(h.redo()).toBe('b')
    expect(h.current).toBe('b')
    h.record('d')
    expect(h.canRedo).toBe(false)
    expect(h.redo()).toBeNull()
    expect(undoAll(h)).toEqual(['b', 'a'])
  })

  it('takes a state equal to the current one as no change', () => {
    const h = new EditHistory('a')
    h.record('a')
    h.record('a', 'typing')
    expect(h.canUndo).toBe(false)
    h.record('b')
    h.undo()
    h.record('a')
    expect(h.canRedo).toBe(true)
  })

  it('joins the changes of one group into one step, and only while the group runs', () => {
    const h = new EditHistory('')
    for (const s of ['1', '12', '123']) h.record(s, 'size box')
    h.record('123!', 'name box')
    h.record('123!?', 'name box')
    h.endGroup()
    h.record('123!?.', 'name box')
    expect(undoAll(h)).toEqual(['123!?', '123', ''])
  })

  it('starts a new step in the same group after an undo', () => {
    const h = new EditHistory('a')
    h.record('ab', 'g')
    h.undo()
    h.record('ac', 'g')
    h.record('acd', 'g')
    expect(undoAll(h)).toEqual(['a'])
    expect(h.redo()).toBe('acd')
  })

  it('drops a grouped step whose changes cancel out', () => {
    const h = new EditHistory('x=1')
    h.record('y', 'other')
    h.record('x=2', 'drag')
    h.record('y', 'drag')
    expect(h.current).toBe('y')
    expect(undoAll(h)).toEqual(['x=1'])
  })

  it('keeps the newest steps up to its limit', () => {
    const h = new EditHistory(0, 150)
    for (let i = 1; i <= 400; i++) h.record(i)
    const back = undoAll(h)
    expect(back).toHaveLength(150)
    expect(back[149]).toBe(250)
    expect(HISTORY_LIMIT).toBeGreaterThanOrEqual(100)
  })

  it('compares states with the given rule', () => {
    const h = new EditHistory({ v: 1 }, 10, (a, b) => a.v === b.v)
    h.record({ v: 1 })
    expect(h.canUndo).toBe(false)
  })
})
