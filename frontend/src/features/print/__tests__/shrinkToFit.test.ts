// Fields that shrink to fit: the steps, and the preview, the check before
// printing and the print agreeing on every record.
import { describe, expect, it } from 'vitest'
import { baselineDropMm, fitText, MM_PER_PX, PX_PER_PT, TextMeasurer } from '../../../certificate/textWidth'
import { MM_PER_POINT } from '../../../certificate/geometry'
import { fieldStyle } from '../../../certificate/kinds/text'
import { preflight } from '../preflight'
import { CertPages } from '../printPages'
import type { Template, TemplateField } from '../../../api/types'

const ptOf = (font: string) => Number(/([\d.]+)pt/.exec(font)![1])
// Every character one em wide: a text of n characters at s pt is n × s pt. The
// baseline lies 0.88 em down plus a pixel of rounding, so it is not simply
// proportional to the size.
const emWide = () =>
  new TextMeasurer(
    (line, font) => [...line].length * ptOf(font) * PX_PER_PT,
    (font) => ptOf(font) * PX_PER_PT * 1.2,
    (font) => ptOf(font) * PX_PER_PT * 0.88 + 1,
  )
const mmAt = (chars: number, pt: number) => chars * pt * PX_PER_PT * MM_PER_PX

const field = (over: Partial<TemplateField> = {}): TemplateField => ({
  id: 'name',
  name: '姓名',
  content: '',
  x: 10,
  y: 20,
  fontSize: 20,
  bold: false,
  color: '',
  align: 'center',
  width: 50,
  fontFamily: 'KaiTi',
  shrinkToFit: true,
  ...over,
})

describe('fitText', () => {
  // 50 mm holds 7 characters at 20 pt (49.4 mm), 8 at 17.5 pt, 14 at 10 pt.
  it.each([
    ['fits as it is', '张三丰', {}, { sizePt: 20, oneLine: true }],
    ['seven at full size', '一二三四五六七', {}, { sizePt: 20, oneLine: true }],
    ['eight: 0.5 pt steps to the largest that fits', '一二三四五六七八', {}, { sizePt: 17.5, oneLine: true }],
    ['fourteen: down to exactly half', '一二三四五六七八九十一二三四', {}, { sizePt: 10, oneLine: true }],
    ['fifteen: half and wrapped', '一二三四五六七八九十一二三四五', {}, { sizePt: 10, oneLine: false }],
    [
      'odd size: no step below half',
      '一二三四五六七八九十一二三四五六七八九十',
      { fontSize: 15 },
      { sizePt: 7.5, oneLine: false },
    ],
    ['the widest line counts', '张三\n一二三四五六七八', {}, { sizePt: 17.5, oneLine: true }],
    ['without a width it wraps as before', '一二三四五六七八', { width: 0 }, { sizePt: 20, oneLine: false }],
    ['not asked to shrink', '一二三四五六七八', { shrinkToFit: false }, { sizePt: 20, oneLine: false }],
    [
      'an older template without the member',
      '一二三四五六七八',
      { shrinkToFit: undefined },
      { sizePt: 20, oneLine: false },
    ],
  ])('%s', (_, text, over, want) => {
    expect(fitText(text, field(over), emWide(), 'serif')).toEqual(want)
  })

  it('gives the largest step that fits, whatever the measurement', () => {
    // A measurement that isn't proportional to the size (hinting, kerning).
    const m = new TextMeasurer((line, font) => {
      const pt = Number(/([\d.]+)pt/.exec(font)![1])
      return [...line].length * (pt * PX_PER_PT + (pt > 15 ? 3 : 0))
    })
    const text = '一二三四五六七八'
    const fit = fitText(text, field(), m, 'serif')
    const width = (pt: number) => m.widthMm(text, { family: 'KaiTi', sizePt: pt, bold: false })
    expect(width(fit.sizePt)).toBeLessThanOrEqual(50)
    expect(width(fit.sizePt + 0.5)).toBeGreaterThan(50)
  })
})

describe('a field that shrinks to fit', () => {
  const names = ['张三', '欧阳娜娜', '阿卜杜热依木·买买提', '一二三四五六七八九十一二三四五六']
  const tpl: Template = {
    id: 't',
    name: '奖状',
    paperWidth: 210,
    paperHeight: 297,
    background: '',
    updatedAt: 0,
    fields: [field()],
  }

  it('is set alike in the preview, the check before printing and the print', () => {
    const measurer = emWide()
    const scale = 2
    const root = document.createElement('div')
    new CertPages(root).update({
      template: tpl,
      rows: names.map((n) => [n]),
      mapping: { name: 0 },
      list: names.map((_, i) => i),
      printHeader: false,
      printPageNo: false,
      fit: { measurer, inheritedFont: 'serif' },
    })
    const printed = Array.from(root.querySelectorAll<HTMLElement>('.cert-field'), (box) => ({
      size: box.style.fontSize,
      oneLine: box.style.whiteSpace === 'pre',
    }))
    const previewed = names.map((n) => {
      const style = fieldStyle(field(), scale, fitText(n, field(), measurer, 'serif'))
      const pt = Number.parseFloat(style.fontSize) / (MM_PER_POINT * scale)
      return { size: `${Math.round(pt * 1000) / 1000}pt`, oneLine: style.whiteSpace === 'pre' }
    })
    expect(printed).toEqual(previewed)
    expect(printed.map((p) => p.size)).toEqual(['20pt', '20pt', '14pt', '10pt'])
    expect(printed.map((p) => p.oneLine)).toEqual([true, true, true, false])

    // The check finds overflow only where the print wraps.
    const found = preflight({
      template: tpl,
      rows: names.map((n) => [n]),
      mapping: { name: 0 },
      list: names.map((_, i) => i),
      measurer,
      inheritedFont: 'serif',
    })
    expect(found.filter((f) => f.kind === 'overflow').map((f) => f.records)).toEqual([[4]])
    expect(mmAt(16, 10)).toBeGreaterThan(50)
  })

  it('keeps its baseline where the unshrunk field has it, in the preview and the print', () => {
    const measurer = emWide()
    const root = document.createElement('div')
    new CertPages(root).update({
      template: tpl,
      rows: names.map((n) => [n]),
      mapping: { name: 0 },
      list: names.map((_, i) => i),
      printHeader: false,
      printPageNo: false,
      fit: { measurer, inheritedFont: 'serif' },
    })
    const font = (pt: number) => ({ family: 'KaiTi', sizePt: pt, bold: false })
    const baseline = measurer.baselineMm(font(20)) + 20
    const scale = 3
    const boxes = Array.from(root.querySelectorAll<HTMLElement>('.cert-field'))
    const printed = boxes.map(
      (b) => Number.parseFloat(b.style.top) + measurer.baselineMm(font(parseFloat(b.style.fontSize))),
    )
    const previewed = names.map((n) => {
      const fit = fitText(n, field(), measurer, 'serif')
      const style = fieldStyle(field(), scale, fit, baselineDropMm(field(), fit, measurer, 'serif'))
      return Number.parseFloat(style.top) / scale + measurer.baselineMm(font(fit.sizePt))
    })
    for (const at of [...printed, ...previewed]) expect(at).toBeCloseTo(baseline, 2)
    // The shrunk names' boxes did move: their top edge is lower than the field's.
    expect(boxes.map((b) => b.style.top)).toEqual([
      '20mm',
      '20mm',
      expect.not.stringMatching(/^20mm$/),
      expect.not.stringMatching(/^20mm$/),
    ])
    // Back on a short name, the box is at the field's own place again.
    const again = document.createElement('div')
    const pages = new CertPages(again)
    const run = (rows: string[]) =>
      pages.update({
        template: tpl,
        rows: rows.map((n) => [n]),
        mapping: { name: 0 },
        list: [0],
        printHeader: false,
        printPageNo: false,
        fit: { measurer, inheritedFont: 'serif' },
      })
    run([names[3]])
    run([names[0]])
    expect(again.querySelector<HTMLElement>('.cert-field')!.style.top).toBe('20mm')
  })
})
