import { afterEach, describe, expect, it } from 'vitest'
import { applyPageSize, certPageStyle, pageSizeRule } from '../geometry'
import { certFieldStyle } from '../kinds/text'
import type { Template, TemplateField } from '../../api/types'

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
const tpl = (over: Partial<Template> = {}): Template => ({
  id: '1',
  name: '奖状',
  paperWidth: 148.5,
  paperHeight: 210,
  background: '',
  fields: [],
  updatedAt: 0,
  ...over,
})

describe('certFieldStyle', () => {
  it('keeps millimetres and points unscaled, without a type-size minimum', () => {
    expect(certFieldStyle(field({ x: 12.3, y: 0, fontSize: 1.5 }))).toEqual({
      left: '12.3mm',
      top: '0mm',
      fontSize: '1.5pt',
      color: '#000000',
      fontWeight: '400',
      fontFamily: 'inherit',
      textAlign: 'center',
    })
  })

  it.each([
    [{ align: 'right' }, 'textAlign', 'right'],
    [{ align: 'justify' }, 'textAlign', 'left'],
    [{ align: '' }, 'textAlign', 'left'],
    [{ color: '' }, 'color', '#000000'],
    [{ color: '#c00000' }, 'color', '#c00000'],
    [{ bold: true }, 'fontWeight', '700'],
    [{ fontFamily: 'KaiTi' }, 'fontFamily', 'KaiTi'],
    [{ width: 80.25 }, 'width', '80.25mm'],
  ] as const)('%o gives %s %s', (over, key, value) => {
    expect(certFieldStyle(field(over as Partial<TemplateField>))[key]).toBe(value)
  })

  it('sets no width when the field has none', () => {
    expect(certFieldStyle(field({ width: 0 }))).not.toHaveProperty('width')
    expect(certFieldStyle(field({ width: -3 }))).not.toHaveProperty('width')
  })
})

describe('the sheet size', () => {
  it('writes the page-size rule in the shortest decimal form', () => {
    expect(pageSizeRule(tpl())).toBe('@page { size: 148.5mm 210mm; margin: 0; }')
    expect(pageSizeRule(tpl({ paperWidth: 297, paperHeight: 210 }))).toBe('@page { size: 297mm 210mm; margin: 0; }')
  })

  it('gives each page the full paper width, white unless the template has a background', () => {
    expect(certPageStyle(tpl())).toMatchObject({ width: '148.5mm', background: '#ffffff' })
    expect(certPageStyle(tpl({ background: '#fef3c7' })).background).toBe('#fef3c7')
    // A hair under the paper height: a block exactly as tall spills a blank sheet.
    expect(certPageStyle(tpl()).height).toBe('calc(210mm - 1px)')
  })
})

describe('applyPageSize', () => {
  afterEach(() => document.getElementById('page-size-style')?.remove())

  it('keeps one element in the head and rewrites it for each print', () => {
    applyPageSize(document, tpl())
    applyPageSize(document, tpl({ paperWidth: 210, paperHeight: 297 }))
    const els = document.head.querySelectorAll('#page-size-style')
    expect(els.length).toBe(1)
    expect(els[0].tagName).toBe('STYLE')
    expect(els[0].textContent).toBe('@page { size: 210mm 297mm; margin: 0; }')
  })

  it('does nothing without a template', () => {
    applyPageSize(document, null)
    expect(document.getElementById('page-size-style')).toBeNull()
  })
})
