import { describe, expect, it } from 'vitest'
import { CertPages, type PrintJob } from '../printPages'
import type { Template, TemplateField } from '../../../api/types'

const field = (id: string, content = ''): TemplateField => ({
  id,
  name: id,
  content,
  x: 10,
  y: 20,
  fontSize: 12,
  bold: false,
  color: '',
  align: 'right',
  width: 50,
  fontFamily: '',
})
const template: Template = {
  id: 't',
  name: '奖状',
  paperWidth: 148.5,
  paperHeight: 210,
  background: '#fef3c7',
  updatedAt: 0,
  fields: [field('a'), field('b', '固定')],
}
const rows = Array.from({ length: 20 }, (_, i) => [`名${i + 1}`, i % 2 ? '' : `<b>${i + 1}</b>`])

function setup(over: Partial<PrintJob> = {}) {
  const root = document.createElement('div')
  const pages = new CertPages(root)
  let job: PrintJob = {
    template,
    rows,
    mapping: { a: 0, b: 1 },
    list: [0, 1, 2],
    printHeader: false,
    printPageNo: true,
    ...over,
  }
  pages.update(job)
  const els = () => Array.from(root.children) as HTMLElement[]
  const texts = () => els().map((p) => Array.from(p.children).map((c) => c.textContent))
  return { root, els, texts, update: (o: Partial<PrintJob>) => pages.update((job = { ...job, ...o })) }
}

describe('CertPages', () => {
  it('lays out each page at the paper size with the fields in print units', () => {
    const { els, texts } = setup()
    expect(texts()).toEqual([
      ['名1', '<b>1</b>', '1 / 3'],
      ['名2', '固定', '2 / 3'],
      ['名3', '<b>3</b>', '3 / 3'],
    ])
    // Workbook text stays text.
    expect(els()[0].querySelector('b')).toBeNull()
    const page = els()[0]
    expect([page.style.width, page.style.background]).toEqual(['148.5mm', 'rgb(254, 243, 199)'])
    // One pixel under the paper height (the DOM reports the calc() in pixels).
    expect(parseFloat(page.style.height.replace('calc(', ''))).toBeCloseTo((210 / 25.4) * 96 - 1, 2)
    const f = page.querySelector('.cert-field') as HTMLElement
    expect([f.style.left, f.style.top, f.style.fontSize, f.style.width, f.style.textAlign, f.style.color]).toEqual([
      '10mm',
      '20mm',
      '12pt',
      '50mm',
      'right',
      'rgb(0, 0, 0)',
    ])
  })

  it('keeps the pages it has when the range grows or shrinks, renumbering them', () => {
    const { els, texts, update } = setup()
    const first = els()[0]
    update({ list: [0, 1, 2, 3, 4] })
    expect(els()[0]).toBe(first)
    expect(texts().map((t) => t[2])).toEqual(['1 / 5', '2 / 5', '3 / 5', '4 / 5', '5 / 5'])
    update({ list: [4, 5] })
    expect(els()[0]).toBe(first)
    expect(texts()).toEqual([
      ['名5', '<b>5</b>', '1 / 2'],
      ['名6', '固定', '2 / 2'],
    ])
    update({ list: [] })
    expect(els()).toHaveLength(0)
  })

  it('rebuilds the pages when the header or page numbers are switched or the template changes', () => {
    const { els, texts, update } = setup({ printPageNo: false })
    expect(texts()[0]).toEqual(['名1', '<b>1</b>'])
    update({ printHeader: true })
    expect(Array.from(els()[0].children).map((c) => c.className)).toEqual(['cert-header', 'cert-field', 'cert-field'])
    expect(texts()[0][0]).toBe('奖状')
    update({ template: { ...template, fields: [field('b', '固定')] } })
    expect(texts()).toEqual([
      ['奖状', '<b>1</b>'],
      ['奖状', '固定'],
      ['奖状', '<b>3</b>'],
    ])
  })
})

describe('CertPages with a malformed style value', () => {
  it('refuses the value whole instead of letting it add declarations', () => {
    const bad = { ...field('a'), color: '#c00000; position: static', fontFamily: 'KaiTi; font-size: 90pt' }
    const { els } = setup({ template: { ...template, background: '#fff; height: 900mm', fields: [bad] } })
    const page = els()[0]
    const f = page.querySelector('.cert-field') as HTMLElement
    expect([f.style.position, f.style.fontSize, f.style.left]).toEqual(['', '12pt', '10mm'])
    expect(page.style.height).not.toBe('900mm')
    expect(page.style.width).toBe('148.5mm')
  })
})
