import { describe, expect, it } from 'vitest'
import { navAction, recordIndexFor, stepIndex, takesKeys } from '../recordNav'

describe('stepping by keys', () => {
  it.each([
    ['ArrowLeft', 5, 4],
    ['PageUp', 5, 4],
    ['ArrowRight', 5, 6],
    ['PageDown', 5, 6],
    ['Home', 5, 0],
    ['End', 5, 9],
    ['ArrowLeft', 0, 0],
    ['ArrowRight', 9, 9],
  ])('%s from %i of 10 goes to %i', (key, from, to) => {
    expect(stepIndex(navAction(key)!, from, 10)).toBe(to)
  })

  it('ignores other keys', () => {
    expect(navAction('ArrowUp')).toBeNull()
    expect(navAction('a')).toBeNull()
  })
})

describe('the record box', () => {
  it.each([
    ['3000', 20000, 2999],
    [' 7 ', 10, 6],
    ['0', 10, 0],
    ['-4', 10, 0],
    ['25', 10, 9],
    ['2.9', 10, 1],
    ['', 10, null],
    ['abc', 10, null],
    ['3', 0, null],
  ])('"%s" of %i records is index %s', (typed, total, index) => {
    expect(recordIndexFor(typed, total)).toBe(index)
  })
})

describe('which focus keeps the keys', () => {
  it.each([
    ['<input type="text">', true],
    ['<input type="number">', true],
    ['<input type="radio">', true],
    ['<input type="checkbox">', false],
    ['<select><option>a</option></select>', true],
    ['<textarea></textarea>', true],
    ['<button>下一张</button>', false],
    ['<div contenteditable="true"></div>', true],
    ['<div></div>', false],
  ])('%s: %s', (html, expected) => {
    const holder = document.createElement('div')
    holder.innerHTML = html
    document.body.appendChild(holder)
    const el = holder.firstElementChild!
    // jsdom does not compute isContentEditable.
    if (el.getAttribute('contenteditable')) Object.defineProperty(el, 'isContentEditable', { value: true })
    expect(takesKeys(el)).toBe(expected)
    holder.remove()
  })
})
