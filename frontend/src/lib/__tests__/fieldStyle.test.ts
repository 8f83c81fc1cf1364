import { describe, expect, it } from 'vitest'
import { fieldStyle, previewScale } from '../fieldStyle'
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
