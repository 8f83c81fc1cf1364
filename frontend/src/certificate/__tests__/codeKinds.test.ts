// QR codes, barcodes and pictures as kinds of field: what they draw for a
// record in the preview and on paper (the same SVG), what the check before
// printing finds, and the values their patterns take from the record.
import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import QRCode from 'qrcode'
import CertificatePreview from '../CertificatePreview.vue'
import { barcodeDrawing, qrDrawing } from '../codeSvg'
import { printDocument } from '../printDocument'
import { putPicture } from '../recordPictures'
import { pictureBox } from '../kinds/picture'
import { CertPages } from '../../features/print/printPages'
import { preflight } from '../../features/print/preflight'
import { TextMeasurer } from '../textWidth'
import { field, template } from '../../testing/fixtures'

const qr = field('qr', { kind: 'qrcode', content: 'https://v.example/{编号}', x: 10, y: 10, width: 30 })
const bar = field('bar', { kind: 'barcode', content: '{编号}', x: 50, y: 10, width: 60, height: 15, showText: true })
const photo = field('photo', { kind: 'picture', content: '{编号}.jpg', x: 120, y: 10, width: 30, height: 40 })
const sheet = template({ paperWidth: 210, paperHeight: 148, fields: [qr, bar, photo] })
const headers = ['姓名', '编号']

/** The dark modules a QR drawing's path covers, row by row, as '#' and '.'. */
function modulesOf(svg: string, size: number): string[] {
  const grid = Array.from({ length: size }, () => Array<string>(size).fill('.'))
  for (const m of svg.matchAll(/M(\d+) (\d+)h(\d+)v1h-\d+z/g)) {
    const [x, y, n] = [Number(m[1]), Number(m[2]), Number(m[3])]
    for (let i = 0; i < n; i++) grid[y][x + i] = '#'
  }
  return grid.map((r) => r.join(''))
}

describe('code drawings', () => {
  it('draw a QR code as one path of the encoder’s modules, the quiet zone inside the square', () => {
    const text = 'https://v.example/A001'
    const d = qrDrawing(text, 'M', 30, '#000000')
    const symbol = QRCode.create(text, { errorCorrectionLevel: 'M' })
    const n = symbol.modules.size
    const want = Array.from({ length: n }, (_, y) =>
      Array.from({ length: n }, (_, x) => (symbol.modules.get(y, x) ? '#' : '.')).join(''),
    )
    expect(d.svg.match(/<path/g)).toHaveLength(1)
    expect(modulesOf(d.svg, n)).toEqual(want)
    expect(d.svg).toContain(`viewBox="-4 -4 ${n + 8} ${n + 8}"`)
    expect(d.moduleMm).toBeCloseTo(30 / (n + 8))
  })

  it.each([
    ['qr too long at H', () => qrDrawing('x'.repeat(2000), 'H', 30, ''), /纠错等级 H/],
    ['qr empty', () => qrDrawing('', 'M', 30, ''), /内容为空/],
    ['EAN-13 with letters', () => barcodeDrawing('12345abc', 'ean13', 40, 15, false, ''), /EAN-13/],
    ['Code 128 with CJK', () => barcodeDrawing('张三', 'code128', 40, 15, false, ''), /Code 128/],
  ])('refuse what they cannot hold: %s', (_, draw, why) => {
    const d = draw()
    expect(d.svg).toBe('')
    expect(d.error).toMatch(why)
  })

  it('draw a barcode as one path of bars with its text, in the colour asked, never markup from a colour', () => {
    const d = barcodeDrawing('590123412345', 'ean13', 40, 20, true, '#123456')
    expect(d.error).toBe('')
    expect(d.svg.match(/<path/g)).toHaveLength(1)
    expect(d.svg).toContain('fill="#123456"')
    expect(d.svg).toMatch(/<text[^>]*>590123412345<\/text>/)
    // 95 modules and 11 of quiet zone each side.
    expect(d.moduleMm).toBeCloseTo(40 / (95 + 22))
    expect(barcodeDrawing('A1', 'code128', 40, 20, false, '"/><script>').svg).toContain('fill="#000000"')
  })
})

describe('code and picture fields', () => {
  const rows = [
    ['张三', 'A001'],
    ['李四', 'A002'],
  ]

  it('print each record’s own code and picture, the same SVG the preview shows', async () => {
    putPicture('A001.jpg', pictureBox(photo), { url: 'data:image/png;base64,AAAA' })
    putPicture('A002.jpg', pictureBox(photo), { error: '找不到图片文件' })
    const root = document.createElement('div')
    const pages = new CertPages(root)
    const job = { template: sheet, rows, mapping: {}, headers, list: [0, 1], printHeader: false, printPageNo: false }
    await pages.preload(job)
    pages.update(job)
    const doc = new DOMParser().parseFromString(
      printDocument(root, { title: 't', pageSizeRule: '', fontFamily: 'serif' }),
      'text/html',
    )
    const sheets = Array.from(doc.querySelectorAll('.cert-page'))
    const codes = sheets.map((s) => Array.from(s.querySelectorAll('.cert-code'), (c) => c.innerHTML))
    expect(codes[0][0]).toBe(qrDrawing('https://v.example/A001', 'M', 30, qr.color).svg)
    expect(codes[1][0]).toBe(qrDrawing('https://v.example/A002', 'M', 30, qr.color).svg)
    expect(codes[1][1]).toContain('>A002</text>')
    // The missing picture leaves its box empty: no broken image on paper.
    const pictures = sheets.map((s) => s.querySelector('.cert-picture')!)
    expect(pictures[0].querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,AAAA')
    expect(pictures[1].innerHTML).toBe('')
    // The print document's style rules stand in for each box's style.
    expect(sheets[0].querySelector('.cert-code')!.getAttribute('style')).toBeNull()

    const w = mount(CertificatePreview, {
      props: {
        template: sheet,
        textOf: (f: (typeof sheet.fields & object)[number]) =>
          f.id === 'qr' ? 'https://v.example/A001' : f.id === 'photo' ? 'A002.jpg' : 'A001',
        width: 420,
      },
    })
    expect(w.get('.p-code').element.innerHTML).toBe(codes[0][0])
    expect(w.get('.p-picture.p-unusable').text()).toContain('找不到图片文件')
    w.unmount()
  })

  it('are checked before printing: missing columns, codes that cannot be drawn, small modules, pictures', () => {
    const tiny = field('tiny', { kind: 'qrcode', content: '{姓名}{单位}', x: 10, y: 60, width: 8, ecLevel: 'H' })
    const ean = field('ean', { kind: 'barcode', content: '{编号}', symbology: 'ean13', x: 10, y: 80, width: 40 })
    putPicture('A001.jpg', pictureBox(photo), { url: 'data:image/png;base64,AAAA' })
    const found = preflight({
      template: template({ paperWidth: 210, paperHeight: 148, fields: [qr, tiny, ean] }),
      rows,
      mapping: {},
      headers,
      list: [0, 1],
      measurer: new TextMeasurer(),
      inheritedFont: 'serif',
    })
    expect(found.map((f) => [f.kind, f.field?.id, f.count, f.records, f.detail])).toEqual([
      ['missingColumns', 'tiny', 2, [], '单位'],
      ['unusable', 'ean', 2, [1, 2], 'EAN-13 需要 12 或 13 位数字'],
      ['smallModules', 'tiny', 2, [1, 2], undefined],
    ])
  })
})
