import { describe, expect, it } from 'vitest'
import { dragPosition, roundTenth } from '../drag'

const start = { pointerX: 100, pointerY: 200, fieldX: 50, fieldY: 80 }

describe('dragPosition', () => {
  it.each([
    // 10 px to the right at scale 2 is 5 mm; at scale 3 it is 3.33… → 3.3 mm
    [2, 110, 200, 55, 80],
    [3, 110, 200, 53.3, 80],
    [3, 100, 220, 50, 86.7],
    // moving back past the start and off the sheet is allowed
    [2, 0, 0, 0, -20],
    // a scale that is not usable counts as 1 px per mm
    [0, 103, 204, 53, 84],
    [NaN, 103, 204, 53, 84],
  ])('at scale %s the pointer at (%s, %s) puts the field at (%s, %s)', (s, px, py, x, y) => {
    expect(dragPosition(start, px, py, s)).toEqual({ x, y })
  })

  it('computes from the start, so many small moves do not drift', () => {
    let pos = { x: 0, y: 0 }
    for (let px = 101; px <= 130; px++) pos = dragPosition(start, px, 200, 3)
    expect(pos.x).toBe(60)
  })
})

describe('roundTenth', () => {
  it.each([
    [12.34, 12.3],
    [12.35, 12.4],
    [0.05, 0.1],
    [-0.25, -0.2],
    [-1.26, -1.3],
    [7, 7],
  ])('%s rounds to %s', (v, r) => {
    expect(roundTenth(v)).toBe(r)
  })
})
