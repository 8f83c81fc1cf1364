import { describe, expect, it } from 'vitest'
import {
  calibrationMarks,
  clampOffset,
  correctedProfile,
  lineLengths,
  offsetWords,
  readVernier,
  VERNIER,
  vernierMarks,
  type Mark,
} from '../calibration'
import { profileFor } from '../usePrintSettings'

describe('offsetWords', () => {
  it.each([
    [1.5, -0.8, '当前偏移：X +1.5 mm，Y −0.8 mm'],
    [0, 0, '当前偏移：X 0 mm，Y 0 mm'],
    [-20, 20, '当前偏移：X −20.0 mm，Y +20.0 mm'],
    [-0.04, 0.25, '当前偏移：X 0 mm，Y +0.3 mm'],
  ])('%f, %f', (x, y, words) => {
    expect(offsetWords({ x, y })).toBe(words)
  })
})

describe('clampOffset', () => {
  it.each([
    [1.26, 1.3],
    [-25, -20],
    [20.04, 20],
    [-0.01, 0],
    ['', 3],
    [Number.NaN, 3],
  ])('%s gives %f', (typed, stored) => {
    expect(clampOffset(typed as number | '', 3)).toBe(stored)
  })
})

describe('calibrationMarks', () => {
  const marks = calibrationMarks(210, 297, { x: 1.5, y: -0.8 })
  const mm = (v: string | undefined) => Number.parseFloat(v ?? 'NaN')

  it('has a crosshair 20 mm in from each corner', () => {
    const cross = marks.filter((m) => m.kind === 'cal-cross')
    // Each crosshair: a horizontal arm (a top border) and a vertical one (a left border).
    const centres = new Set<string>()
    for (let i = 0; i < cross.length; i += 2) {
      const h = cross[i].style
      const v = cross[i + 1].style
      const cx = mm(h.left) + mm(h.width) / 2
      const cy = mm(v.top) + mm(v.height) / 2
      expect(mm(h.top)).toBeCloseTo(cy, 6)
      expect(mm(v.left)).toBeCloseTo(cx, 6)
      centres.add(`${cx},${cy}`)
    }
    expect([...centres].sort()).toEqual(['190,20', '190,277', '20,20', '20,277'])
  })

  it('has a millimetre ruler along the top and left edges, numbered each 10 mm', () => {
    const ticks = marks.filter((m) => m.kind === 'cal-tick')
    expect(ticks).toHaveLength(211 + 298)
    const top = ticks.filter((t) => t.style.top === '0mm' && t.style.borderLeft)
    expect(top.map((t) => mm(t.style.left))).toEqual(Array.from({ length: 211 }, (_, i) => i))
    expect(top.slice(9, 11).map((t) => mm(t.style.height))).toEqual([2, 6])
    const labels = marks.filter((m) => m.kind === 'cal-label').map((m) => m.text)
    expect(labels.slice(0, 3)).toEqual(['10', '20', '30'])
    expect(labels).toHaveLength(21 + 29)
  })

  it('says which offset is in effect', () => {
    expect(marks.filter((m) => m.kind === 'cal-text').map((m) => m.text)).toContain('当前偏移：X +1.5 mm，Y −0.8 mm')
  })
})

// A printer as the verniers see it: a nominal position p (mm, on one axis)
// lands at shift + stretch · p on the paper.
interface Path {
  shift: number
  stretch: number
}

const mmOf = (v: string | undefined) => Number.parseFloat(v ?? 'NaN')
// A mark's centre line along the axis (its 0.2 mm line drawn from 0.1 mm before it).
const centre = (m: Mark, axis: 'x' | 'y') => mmOf(axis === 'x' ? m.style.left : m.style.top) + 0.1

/** What the operator sees with the sheet folded edge on edge: both scales' marks, the vernier mirrored. */
function folded(axis: 'x' | 'y', width: number, height: number, path: Path) {
  const along = axis === 'x' ? width : height
  const marks = vernierMarks(axis, width, height)
  const printed = (m: Mark) => path.shift + path.stretch * centre(m, axis)
  const main = marks.filter((m) => m.kind === 'cal-vernier-main').map(printed)
  const vernier = marks.filter((m) => m.kind === 'cal-vernier').map((m) => along - printed(m))
  return { main, vernier }
}

describe('the verniers', () => {
  it('have a main scale of 25 marks 1 mm apart and a vernier of 6 marks 0.8 mm apart on the other half', () => {
    const marks = vernierMarks('x', 210, 297)
    const main = marks.filter((m) => m.kind === 'cal-vernier-main').map((m) => centre(m, 'x'))
    const vernier = marks.filter((m) => m.kind === 'cal-vernier').map((m) => centre(m, 'x'))
    expect(main).toHaveLength(2 * VERNIER.mainMarks + 1)
    expect(main[VERNIER.mainMarks]).toBeCloseTo(105 + VERNIER.gap, 6)
    expect(vernier.map((v) => Math.round((105 - v) * 10) / 10)).toEqual([14, 14.8, 15.6, 16.4, 17.2, 18])
    const labels = marks.filter((m) => m.kind === 'cal-vernier-label').map((m) => m.text)
    expect(labels.slice(0, 3)).toEqual(['−6', '−5', '−4'])
  })

  // Read with the sheet folded, a vernier gives how far the content must
  // still move at the paper's middle line: minus the shift there.
  it.each([
    ['x', 0, 1],
    ['x', 1.3, 1],
    ['x', -0.7, 1],
    ['y', 2.4, 1],
    ['y', -4.6, 1],
    // Stretched by 0.4 %: what counts is where the middle line's content went.
    ['x', 0.5, 1.004],
    ['y', -0.3, 0.996],
  ] as const)('%s: shifted %f mm at the corner, stretched %f', (axis, shift, stretch) => {
    const [width, height] = [210, 297]
    const along = axis === 'x' ? width : height
    const { main, vernier } = folded(axis, width, height, { shift, stretch })
    const atMiddle = shift + (stretch - 1) * (along / 2)
    expect(readVernier(main, vernier)).toBeCloseTo(-Math.round(atMiddle * 10) / 10, 6)
  })

  it('reads nothing when the shift is beyond the scale', () => {
    const { main, vernier } = folded('x', 210, 297, { shift: 10, stretch: 1 })
    expect(readVernier(main, vernier)).toBeNull()
  })
})

describe('correctedProfile', () => {
  // A printer that shifts by e and stretches by s on each axis; the sheet is
  // printed with profile p; the operator reads the verniers and the lines.
  function readSheet(
    p: ReturnType<typeof profileFor>,
    e: [number, number],
    s: [number, number],
    width = 210,
    height = 297,
  ) {
    const len = lineLengths(width, height)
    const axis = (offset: number, scale: number, ee: number, ss: number, along: number, nominal: number) => {
      const path = { shift: ee + ss * offset, stretch: (ss * scale) / 100 }
      const atMiddle = path.shift + (path.stretch - 1) * (along / 2)
      return { read: -Math.round(atMiddle * 10) / 10, line: Math.round(nominal * path.stretch * 10) / 10 }
    }
    const x = axis(p.offsetX, p.scaleX, e[0], s[0], width, len.x)
    const y = axis(p.offsetY, p.scaleY, e[1], s[1], height, len.y)
    return { x: x.read, y: y.read, lineX: x.line, lineY: y.line }
  }

  it.each([
    { e: [1.5, -0.8], s: [1, 1] },
    { e: [-2.1, 0.6], s: [0.995, 1.004] },
    { e: [0.3, 3.2], s: [1.012, 0.988] },
  ] as { e: [number, number]; s: [number, number] }[])(
    'a printer off by $e mm and $s puts the stock right after one sheet',
    ({ e, s }) => {
      const start = { printer: 'HP', offsetX: 0.5, offsetY: 0, scaleX: 100.2, scaleY: 100, lineX: 0 }
      const next = correctedProfile(start, readSheet(start, e, s), { width: 210, height: 297 })
      if (typeof next === 'string') throw new Error(next)
      expect(next.printer).toBe('HP')
      // Printed with the corrected profile, the far corner and the near one land within 0.15 mm of where they belong.
      for (const [p, o, sc, ee, ss] of [
        [0, next.offsetX, next.scaleX, e[0], s[0]],
        [210, next.offsetX, next.scaleX, e[0], s[0]],
        [297, next.offsetY, next.scaleY, e[1], s[1]],
      ]) {
        expect(Math.abs(ee + ss * (o + (sc / 100) * p) - p)).toBeLessThan(0.15)
      }
    },
  )

  it('without the lines measured keeps the scale and moves by the readings', () => {
    const p = { printer: '', offsetX: 1, offsetY: -1, scaleX: 100, scaleY: 100 }
    expect(correctedProfile(p, { x: -0.4, y: 1.3, lineX: null, lineY: null }, { width: 210, height: 297 })).toEqual({
      printer: '',
      offsetX: 0.6,
      offsetY: 0.3,
      scaleX: 100,
      scaleY: 100,
    })
  })

  it('refuses what a profile cannot hold', () => {
    const p = { printer: '', offsetX: 19, offsetY: 0, scaleX: 100, scaleY: 100 }
    expect(correctedProfile(p, { x: 2, y: 0, lineX: null, lineY: null }, { width: 210, height: 297 })).toMatch(
      /偏移超出/,
    )
    expect(
      correctedProfile({ ...p, offsetX: 0 }, { x: 0, y: 0, lineX: 95, lineY: null }, { width: 210, height: 297 }),
    ).toMatch(/缩放超出/)
  })
})

describe('profileFor', () => {
  const settings = {
    offsetX: 1,
    offsetY: 2,
    scaleX: 99.5,
    profiles: [{ printer: 'Stock Printer', offsetX: -1.5, offsetY: 0.3, scaleX: 100.4, scaleY: 99.9 }],
  }
  it.each([
    ['Stock Printer', { printer: 'Stock Printer', offsetX: -1.5, offsetY: 0.3, scaleX: 100.4, scaleY: 99.9 }],
    // Names are the system's: another spelling is another printer.
    ['stock printer', { printer: '', offsetX: 1, offsetY: 2, scaleX: 99.5, scaleY: 100 }],
    ['', { printer: '', offsetX: 1, offsetY: 2, scaleX: 99.5, scaleY: 100 }],
  ])('%j', (printer, profile) => {
    expect(profileFor(settings, printer)).toEqual(profile)
  })
})
