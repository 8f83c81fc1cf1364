import { describe, expect, it } from 'vitest'
import { CertPages } from '../../features/print/printPages'
import { printDocument, type SheetCalibration } from '../printDocument'
import type { Template } from '../../api/types'
import { field } from '../../testing/fixtures'

const template: Template = {
  id: 't',
  name: '奖状 <一等奖>',
  paperWidth: 297,
  paperHeight: 210,
  background: '#fef3c7',
  updatedAt: 0,
  fields: [field('a'), field('b', { x: 100, fontFamily: '"</style><script>x()</script>"', bold: true })],
}

function documentOf(rows: string[][]) {
  const root = document.createElement('div')
  root.className = 'print-root'
  new CertPages(root).update({
    template,
    rows,
    mapping: { a: 0, b: 1 },
    list: rows.map((_, i) => i),
    printHeader: true,
    printPageNo: true,
    first: 10,
    total: 40,
  })
  const html = printDocument(root, {
    title: '奖状 11–12 / 40',
    pageSizeRule: '@page { size: 297mm 210mm; margin: 0; }',
    fontFamily: 'Noto Sans CJK SC, sans-serif',
  })
  return { root, doc: new DOMParser().parseFromString(html, 'text/html') }
}

describe('printDocument', () => {
  it('holds the print area’s sheets with their texts, each style once as a class', () => {
    const { root, doc } = documentOf([
      ['<b>张三</b>', '第一名\n团体'],
      ['李四 & 王五', ''],
    ])
    const sheets = Array.from(doc.querySelectorAll('body > .print-root > .cert-page'))
    const original = Array.from(root.children)
    expect(sheets.map((p) => Array.from(p.children, (c) => [c.classList[0], c.textContent]))).toEqual(
      original.map((p) => Array.from(p.children, (c) => [c.className, c.textContent])),
    )
    expect(sheets[0].querySelector('b')).toBeNull()
    expect(sheets.map((p) => p.lastElementChild!.textContent)).toEqual(['11 / 40', '12 / 40'])

    // Each box's class rule carries exactly its inline style in the print area.
    const rules = new Map<string, string>()
    for (const m of doc.querySelector('style')!.textContent!.matchAll(/\.(s\d+) \{ (.*) \}/g)) rules.set(m[1], m[2])
    const boxes = (p: Element) => [p, ...Array.from(p.children)]
    sheets.forEach((sheet, i) =>
      boxes(sheet).forEach((box, j) => {
        const style = boxes(original[i])[j].getAttribute('style')
        const cls = Array.from(box.classList).find((c) => /^s\d+$/.test(c))
        expect(cls ? rules.get(cls)!.replace(/\\3c /g, '<') : null).toBe(style)
      }),
    )
    // Two pages, five distinct styles: the page's, the two fields', the header's and the page number's.
    expect(rules.size).toBe(5)
  })

  it('is a page of its own that nothing in it can break out of', () => {
    const { doc } = documentOf([['a', 'b']])
    expect(doc.title).toBe('奖状 11–12 / 40')
    expect(doc.querySelector('script')).toBeNull()
    expect(doc.querySelectorAll('style')).toHaveLength(1)
    expect(doc.querySelector('meta[http-equiv="Content-Security-Policy"]')!.getAttribute('content')).toContain(
      "default-src 'none'",
    )
    const css = doc.querySelector('style')!.textContent!
    expect(css).toContain('@page { size: 297mm 210mm; margin: 0; }')
    expect(css).toContain('.print-root { font-family: Noto Sans CJK SC, sans-serif; }')
    expect(css).toContain('@media print')
    expect(doc.querySelector('.cert-header')!.textContent).toBe('奖状 <一等奖>')
  })
})

describe('printDocument for pre-printed stock', () => {
  const picture = 'data:image/png;base64,iVBORw0KGgpyZXN0'

  function stockDocument(opts: { offset?: SheetCalibration; backgroundImage?: string }) {
    const root = document.createElement('div')
    new CertPages(root).update({
      template,
      rows: [['张三'], ['李四'], ['王五']],
      mapping: { a: 0 },
      list: [0, 1, 2],
      printHeader: true,
      printPageNo: true,
      backgroundImage: opts.backgroundImage,
    })
    const html = printDocument(root, {
      title: 't',
      pageSizeRule: '@page { size: 297mm 210mm; margin: 0; }',
      fontFamily: 'serif',
      ...opts,
    })
    return { html, doc: new DOMParser().parseFromString(html, 'text/html') }
  }

  it('moves everything on each sheet by the offset, and nothing without one', () => {
    const { html, doc } = stockDocument({ offset: { x: 1.5, y: -0.8 } })
    expect(html).toContain('.cert-offset { transform: translate(1.5mm, -0.8mm); transform-origin: 0 0; }')
    for (const sheet of Array.from(doc.querySelectorAll('.cert-page'))) {
      expect(Array.from(sheet.children, (c) => c.className)).toEqual(['cert-offset'])
      expect(Array.from(sheet.firstElementChild!.children, (c) => c.classList[0])).toEqual([
        'cert-header',
        'cert-field',
        'cert-field',
        'cert-pageno',
      ])
    }
    const plain = stockDocument({ offset: { x: 0, y: 0, scaleX: 100, scaleY: 100 } })
    expect(plain.html).not.toContain('.cert-offset { transform')
    expect(plain.doc.querySelector('.cert-offset')).toBeNull()
    expect(plain.html).toBe(stockDocument({}).html)
  })

  it.each([
    [{ x: 0, y: 0, scaleX: 100.5, scaleY: 100 }, 'translate(0mm, 0mm) scale(1.005, 1)'],
    [{ x: -2.04, y: 1.26, scaleX: 98, scaleY: 101.96 }, 'translate(-2mm, 1.3mm) scale(0.98, 1.02)'],
  ])('stretches each sheet about its top left corner by the scale: %j', (offset, transform) => {
    const { html, doc } = stockDocument({ offset })
    expect(html).toContain(`.cert-offset { transform: ${transform}; transform-origin: 0 0; }`)
    expect(doc.querySelectorAll('.cert-page > .cert-offset')).toHaveLength(3)
  })

  it('carries the picture once for the whole job, under the fields of every sheet', () => {
    const { html, doc } = stockDocument({ backgroundImage: picture, offset: { x: 2, y: 0 } })
    expect(html.split(picture)).toHaveLength(2)
    expect(html).toContain(`.cert-bg { background-image: url("${picture}"); }`)
    for (const sheet of Array.from(doc.querySelectorAll('.cert-page .cert-offset')))
      expect(sheet.firstElementChild!.className).toBe('cert-bg')

    const without = stockDocument({})
    expect(without.doc.querySelector('.cert-bg')).toBeNull()
    expect(without.html).not.toContain('data:image')
    // Only a picture's own data: URL goes into the style.
    const forged = stockDocument({ backgroundImage: 'data:image/png;base64,x"); } body { color: red' })
    expect(forged.html).not.toContain('color: red')
  })
})
