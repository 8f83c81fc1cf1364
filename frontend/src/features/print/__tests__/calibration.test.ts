import { describe, expect, it } from 'vitest'
import { calibrationMarks, clampOffset, offsetWords } from '../calibration'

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
