import { describe, expect, it } from 'vitest'
import {
  edgeMarker,
  estimateSize,
  keepInReach,
  nearestInReach,
  offSheet,
  paperOf,
  placeNewField,
  type Box,
  type Size,
} from '../placement'
import { field } from '../../testing/fixtures'

const A4 = { width: 210, height: 297 }
const line: Size = { w: 30, h: 10.4 }

const overlap = (a: Box, b: Box) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h

describe('placeNewField', () => {
  it('puts the first new field at the centre and each next one right below the last', () => {
    const placed: Box[] = []
    let previous: Box | null = null
    for (let i = 0; i < 7; i++) {
      previous = placeNewField(A4, line, placed, previous)
      placed.push(previous)
    }
    expect(placed.map((b) => [b.x, b.y])).toEqual([
      [105, 149],
      [105, 160],
      [105, 171],
      [105, 182],
      [105, 193],
      [105, 204],
      [105, 215],
    ])
    for (let i = 0; i < placed.length; i++)
      for (let j = i + 1; j < placed.length; j++) expect(overlap(placed[i], placed[j])).toBe(false)
  })

  it('follows the last new field where the operator moved it', () => {
    const moved: Box = { x: 20, y: 30.2, w: 40, h: 8.5 }
    expect(placeNewField(A4, line, [moved], moved)).toMatchObject({ x: 20, y: 39 })
  })

  it('starts again at the top when the next line would leave the paper, skipping taken lines', () => {
    const title: Box = { x: 0, y: 5, w: 210, h: 20 }
    const last: Box = { x: 105, y: 280, w: 30, h: 10.4 }
    expect(placeNewField(A4, line, [title, last], last)).toMatchObject({ x: 105, y: 25 })
  })

  it('moves down from the centre past fields already there', () => {
    const there: Box[] = [
      { x: 100, y: 145, w: 60, h: 12 },
      { x: 60, y: 157, w: 60, h: 12 },
    ]
    const b = placeNewField(A4, line, there, null)
    expect(b).toMatchObject({ x: 105, y: 169 })
  })

  it('keeps a wide new box on the paper and takes the first line when every line is taken', () => {
    const wide: Size = { w: 150, h: 10 }
    expect(placeNewField(A4, wide, [], null).x).toBe(60)
    const full: Box = { x: 0, y: 0, w: 210, h: 297 }
    expect(placeNewField(A4, line, [full], null)).toMatchObject({ x: 105, y: 149 })
  })

  it('places on an emptied paper size as on the default sheet', () => {
    expect(paperOf({ paperWidth: '' as unknown as number, paperHeight: 0 })).toEqual(A4)
  })
})

describe('estimateSize', () => {
  it('counts Chinese characters a full type size wide, others narrower, and a line per line break', () => {
    const em = 20 * 0.3528
    const cjk = estimateSize(field('f', { fontSize: 20, width: 0 }), '比赛名称')
    expect(cjk.w).toBeCloseTo(4 * em, 6)
    expect(cjk.h).toBeCloseTo(1.5 * em, 6)
    const mixed = estimateSize(field('f', { fontSize: 20, width: 0 }), 'ab\n一二三')
    expect(mixed.w).toBeCloseTo(3 * em, 6)
    expect(mixed.h).toBeCloseTo(3 * em, 6)
    expect(estimateSize(field('f', { fontSize: 20, width: 42 }), '很长很长很长很长很长很长').w).toBe(42)
  })
})

describe('reach', () => {
  const box: Size = { w: 40, h: 8 }

  it.each([
    // pulled off to the left or top: 10 mm of the box stay on the sheet
    [
      { x: 50, y: 50 },
      { x: -100, y: -100 },
      { x: -30, y: 0 },
    ],
    // pushed off to the right or bottom: the same
    [
      { x: 50, y: 50 },
      { x: 400, y: 400 },
      { x: 200, y: 289 },
    ],
    // within reach nothing changes
    [
      { x: 50, y: 50 },
      { x: 170.3, y: 0.1 },
      { x: 170.3, y: 0.1 },
    ],
    // a field typed far off may come closer but goes no further out
    [
      { x: 500, y: -50 },
      { x: 450, y: -60 },
      { x: 450, y: -50 },
    ],
  ])('a move from %o towards %o ends at %o', (from, to, end) => {
    expect(keepInReach(A4, box, from, to)).toEqual(end)
  })

  it('tells which way a field lies off the sheet and the nearest place within reach', () => {
    expect(offSheet(A4, box, { x: 100, y: 100 })).toBeNull()
    expect(offSheet(A4, box, { x: 205, y: 100 })).toEqual({ h: 1, v: 0 })
    expect(offSheet(A4, box, { x: -35, y: 300 })).toEqual({ h: -1, v: 1 })
    expect(nearestInReach(A4, box, { x: -35, y: 300 })).toEqual({ x: -30, y: 289 })
    // a box smaller than the kept amount stays whole on the sheet
    expect(nearestInReach(A4, { w: 4, h: 3 }, { x: 300, y: -9 })).toEqual({ x: 206, y: 0 })
    // measured boxes are not on the 0.1 mm grid; the bounds are, inside the reach
    expect(nearestInReach(A4, { w: 37.83, h: 4.26 }, { x: -99, y: 999 })).toEqual({ x: -27.8, y: 292.7 })
  })
})

describe('edgeMarker', () => {
  const box: Size = { w: 40, h: 8 }

  it.each([
    [{ x: 400, y: 148.5 }, '→', 1, 0.5],
    [{ x: -100, y: 29.7 }, '←', 0, 0.1],
    [{ x: 21, y: -50 }, '↑', 0.1, 0],
    [{ x: 500, y: 500 }, '↘', 1, 1],
    [{ x: -60, y: 300 }, '↙', 0, 1],
  ])('marks a field at %o with %s at %s across and %s down', (at, arrow, across, down) => {
    const m = edgeMarker(A4, box, at)!
    expect(m.arrow).toBe(arrow)
    expect([m.across, m.down].map((v) => v.toFixed(6))).toEqual([across, down].map((v) => v.toFixed(6)))
    expect(m.at).toEqual(nearestInReach(A4, box, at))
  })

  it('marks nothing within reach', () => {
    expect(edgeMarker(A4, box, { x: 195, y: 0 })).toBeNull()
  })
})
