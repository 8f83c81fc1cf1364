import { describe, expect, it } from 'vitest'
import { MIN_PREVIEW_WIDTH, previewScale, previewWidthFitting } from '../geometry'
import { fieldStyle } from '../kinds/text'
import type { TemplateField } from '../../api/types'

const field = (over: Partial<TemplateField> = {}): TemplateField => ({
  id: 'f1',
  name: '姓名',
  content: '',
  x: 105,
  y: 148.5,
  fontSize: 20,
  bold: false,
  color: '#000000',
  align: 'center',
  width: 0,
  fontFamily: '',
  ...over,
})

describe('preview geometry', () => {
  it('scales A4 to a 560 px preview', () => {
    const s = previewScale(560, 210)
    expect(s).toBeCloseTo(2.667, 3)
    const st = fieldStyle(field(), s)
    expect(parseFloat(st.left)).toBeCloseTo(280, 6)
    expect(parseFloat(st.top)).toBeCloseTo(396, 6)
    expect(parseFloat(st.fontSize)).toBeCloseTo(18.82, 2)
    expect(st.width).toBeUndefined()
  })

  it.each([
    [0, 560 / 210],
    ['' as const, 560 / 210],
    [148, 560 / 148],
  ])('paper width %s gives scale %f', (w, expected) => {
    expect(previewScale(560, w)).toBeCloseTo(expected, 9)
  })

  it('never draws type below 4 px and maps the other properties', () => {
    const st = fieldStyle(
      field({ fontSize: 1, bold: true, align: 'justify', color: '', width: 50, fontFamily: 'KaiTi' }),
      2,
    )
    expect(st.fontSize).toBe('4px')
    expect(st.fontWeight).toBe('700')
    expect(st.textAlign).toBe('left')
    expect(st.color).toBe('#000000')
    expect(st.width).toBe('100px')
    expect(st.fontFamily).toBe('KaiTi')
  })
})

describe('a sheet fitted to the width and height of its container', () => {
  const A4_LANDSCAPE = { paperWidth: 297, paperHeight: 210 }
  const A4_PORTRAIT = { paperWidth: 210, paperHeight: 297 }

  it.each([
    ['landscape, the width limits', A4_LANDSCAPE, 392, 324, 392],
    ['landscape, the height limits', A4_LANDSCAPE, 500, 242, 342.25],
    ['portrait, the height limits', A4_PORTRAIT, 392, 324, 229.09],
    ['portrait, the width limits', A4_PORTRAIT, 150, 600, 150],
    ['landscape, too small: 200 px wide', A4_LANDSCAPE, 100, 50, 200],
    ['portrait, too small: 200 px tall', A4_PORTRAIT, 100, 50, (200 * 210) / 297],
    ['no paper width: the width alone', { paperWidth: 0, paperHeight: 210 }, 392, 100, 392],
    ['no paper height: the width alone', { paperWidth: 297, paperHeight: '' as const }, 150, 100, 200],
  ])('%s', (_, paper, width, height, expected) => {
    expect(previewWidthFitting({ width, height }, paper)).toBeCloseTo(expected, 9)
  })

  it('never lets the sheet out of a box that can hold its smallest size', () => {
    for (const paper of [A4_LANDSCAPE, A4_PORTRAIT, { paperWidth: 100, paperHeight: 100 }])
      for (const [width, height] of [
        [392.7, 323.3],
        [817.33, 549.01],
        [233.5, 901.9],
        [1000, 1000 / 3],
      ]) {
        const w = previewWidthFitting({ width, height }, paper)
        expect(w).toBeLessThanOrEqual(width)
        expect((w * paper.paperHeight) / paper.paperWidth).toBeLessThanOrEqual(height)
        expect(Math.max(w, (w * paper.paperHeight) / paper.paperWidth)).toBeGreaterThan(MIN_PREVIEW_WIDTH - 1e-9)
        // As large as it may be: within the hundredth of a pixel it is rounded to.
        expect(Math.min(width - w, height - (w * paper.paperHeight) / paper.paperWidth)).toBeLessThan(0.02)
      }
  })
})
