import { describe, expect, it } from 'vitest'
import { cssFont, estimateLineWidth, fieldFont, MM_PER_PX, TextMeasurer } from '../textWidth'

describe('estimateLineWidth', () => {
  it.each([
    ['张三', 2],
    ['ＡＢ', 2], // full-width forms
    ['ABC', 3 * 0.65],
    ['abc', 3 * 0.55],
    ['iil', 3 * 0.25],
    ['张 A', 1 + 0.28 + 0.65],
    ['', 0],
  ])('"%s" is %f em', (text, em) => {
    expect(estimateLineWidth(text, 20)).toBeCloseTo(em * 20, 6)
  })
})

describe('fieldFont', () => {
  it('uses the field’s family, or the inherited one, at its size and weight', () => {
    expect(cssFont(fieldFont({ fontFamily: 'KaiTi', fontSize: 14.5, bold: true }, 'serif'))).toBe('700 14.5pt KaiTi')
    expect(cssFont(fieldFont({ fontFamily: '', fontSize: 12, bold: false }, 'Noto Sans, sans-serif'))).toBe(
      '400 12pt Noto Sans, sans-serif',
    )
  })
})

describe('TextMeasurer', () => {
  it('measures each line in mm, and each text once per font', () => {
    const asked: string[] = []
    const m = new TextMeasurer((line, font) => {
      asked.push(`${font}|${line}`)
      return line.length * 10
    })
    const font = { family: 'serif', sizePt: 12, bold: false }
    expect(m.lineWidthsMm('ab\nabcd\n', font)).toEqual([20 * MM_PER_PX, 40 * MM_PER_PX, 0])
    expect(m.widthMm('abcd\nab', font)).toBeCloseTo(40 * MM_PER_PX, 9)
    expect(m.widthMm('abcd', { ...font, bold: true })).toBeCloseTo(40 * MM_PER_PX, 9)
    expect(asked).toEqual(['400 12pt serif|ab', '400 12pt serif|abcd', '700 12pt serif|abcd'])
  })

  it('falls back to the estimate without a canvas', () => {
    const m = TextMeasurer.forPage()
    // 12 pt = 16 px a character for Chinese text.
    expect(m.widthMm('张三', { family: 'serif', sizePt: 12, bold: false })).toBeCloseTo(32 * MM_PER_PX, 6)
  })
})
