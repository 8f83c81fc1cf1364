// QR codes and barcodes as SVG markup, the one drawing that the preview, the
// printed sheet and so the PDF all show. The symbols are encoded by the
// `qrcode` and `bwip-js` libraries; what is drawn here is their modules, as
// one path per code (a run of dark modules is one rectangle), so that a job of
// thousands of sheets stays small. Elements are closed as the DOM writes
// them back, so the markup set on a sheet is the markup the document carries. The quiet zone lies inside the box, on a
// white ground of its own, so that the code scans on a coloured sheet too.
import QRCode from 'qrcode'
import {
  code128,
  code39,
  drawingSVG,
  ean13,
  ean8,
  interleaved2of5,
  rationalizedCodabar,
  upca,
  type RenderOptions,
} from 'bwip-js/browser'

export type EcLevel = 'L' | 'M' | 'Q' | 'H'
export const EC_LEVELS: readonly EcLevel[] = ['L', 'M', 'Q', 'H']
export const DEFAULT_EC_LEVEL: EcLevel = 'M'

/** Below this a module is hard to scan at 1:1 (mm). */
export const MIN_MODULE_MM = 0.33

/** Modules of light margin a QR code keeps on each side. */
export const QR_QUIET_MODULES = 4

type Encoder = (opts: RenderOptions, drawing: ReturnType<typeof drawingSVG>) => string

export interface Symbology {
  id: string
  label: string
  /** Modules of light margin on each side. */
  quiet: number
  encode: Encoder
  /** Why content cannot be this symbology, or '' when it can (a quick look; the encoder has the last word). */
  refuse(text: string): string
}

const digitsOnly = (lengths: number[], what: string) => (text: string) =>
  /^\d+$/.test(text) && lengths.includes(text.length) ? '' : what

export const SYMBOLOGIES: readonly Symbology[] = [
  {
    id: 'code128',
    label: 'Code 128',
    quiet: 10,
    encode: code128 as Encoder,
    refuse: (t) => (/^[\x20-\x7e]*$/.test(t) ? '' : 'Code 128 只能编码英文字母、数字和常用符号'),
  },
  {
    id: 'ean13',
    label: 'EAN-13',
    quiet: 11,
    encode: ean13 as Encoder,
    refuse: digitsOnly([12, 13], 'EAN-13 需要 12 或 13 位数字'),
  },
  {
    id: 'ean8',
    label: 'EAN-8',
    quiet: 7,
    encode: ean8 as Encoder,
    refuse: digitsOnly([7, 8], 'EAN-8 需要 7 或 8 位数字'),
  },
  {
    id: 'upca',
    label: 'UPC-A',
    quiet: 9,
    encode: upca as Encoder,
    refuse: digitsOnly([11, 12], 'UPC-A 需要 11 或 12 位数字'),
  },
  {
    id: 'code39',
    label: 'Code 39',
    quiet: 10,
    encode: code39 as Encoder,
    refuse: (t) => (/^[0-9A-Z\-. $/+%]*$/.test(t) ? '' : 'Code 39 只能编码大写字母、数字和 - . $ / + % 空格'),
  },
  {
    id: 'interleaved2of5',
    label: 'ITF（交叉二五码）',
    quiet: 10,
    encode: interleaved2of5 as Encoder,
    refuse: (t) => (/^\d*$/.test(t) ? '' : 'ITF 只能编码数字'),
  },
  {
    id: 'rationalizedCodabar',
    label: 'Codabar',
    quiet: 10,
    encode: rationalizedCodabar as Encoder,
    refuse: (t) =>
      /^[A-D][0-9\-$:/.+]*[A-D]$/i.test(t) ? '' : 'Codabar 需以 A–D 开头和结尾，中间为数字或 - $ : / . +',
  },
]

export const DEFAULT_SYMBOLOGY = 'code128'

export function symbologyOf(id: string | undefined): Symbology {
  return SYMBOLOGIES.find((s) => s.id === (id || DEFAULT_SYMBOLOGY)) ?? SYMBOLOGIES[0]
}

/** A colour as a field may carry it, or black: nothing else goes into the markup. */
export function safeColor(c: string | undefined): string {
  return c && /^#[0-9a-fA-F]{3,8}$/.test(c) ? c : '#000000'
}

function escapeXml(s: string): string {
  return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;')
}

/** What encoding gave: the markup, or why there is none; and the size of one module. */
export interface CodeDrawing {
  svg: string
  /** Why nothing can be drawn ('' when drawn). */
  error: string
  /** The width of one module in the box, mm (0 when not drawn). */
  moduleMm: number
}

// A few hundred drawings are kept: the preview goes back and forth through
// records, and a print run asks for each once.
class DrawingCache {
  private readonly map = new Map<string, CodeDrawing>()
  constructor(private readonly limit: number) {}
  get(key: string, make: () => CodeDrawing): CodeDrawing {
    let d = this.map.get(key)
    if (d) {
      this.map.delete(key)
      this.map.set(key, d)
      return d
    }
    d = make()
    if (this.map.size >= this.limit) this.map.delete(this.map.keys().next().value!)
    this.map.set(key, d)
    return d
  }
}

const cache = new DrawingCache(400)

function failed(error: string): CodeDrawing {
  return { svg: '', error, moduleMm: 0 }
}

/** The QR symbol's side in modules for `text` at `level`, or an error when it holds no such text. */
export function qrModules(text: string, level: EcLevel): { size: number; data: Uint8Array } | { error: string } {
  if (text === '') return { error: '内容为空' }
  try {
    const qr = QRCode.create(text, { errorCorrectionLevel: level })
    return { size: qr.modules.size, data: qr.modules.data }
  } catch {
    return { error: `内容过长，纠错等级 ${level} 的二维码放不下` }
  }
}

/** One path of every row's runs of dark modules. */
function runsPath(size: number, dark: (x: number, y: number) => boolean): string {
  const parts: string[] = []
  for (let y = 0; y < size; y++) {
    let x = 0
    while (x < size) {
      if (!dark(x, y)) {
        x++
        continue
      }
      const start = x
      while (x < size && dark(x, y)) x++
      parts.push(`M${start} ${y}h${x - start}v1h${start - x}z`)
    }
  }
  return parts.join('')
}

/** A QR code of `text` in a square box `sideMm` wide. */
export function qrDrawing(text: string, level: EcLevel, sideMm: number, color: string): CodeDrawing {
  const fill = safeColor(color)
  return cache.get(`q\u0000${level}\u0000${sideMm}\u0000${fill}\u0000${text}`, () => {
    const m = qrModules(text, level)
    if ('error' in m) return failed(m.error)
    const { size, data } = m
    const q = QR_QUIET_MODULES
    const total = size + 2 * q
    const d = runsPath(size, (x, y) => data[y * size + x] === 1)
    const svg =
      `<svg xmlns="http://www.w3.org/2000/svg" viewBox="${-q} ${-q} ${total} ${total}" width="100%" height="100%" shape-rendering="crispEdges">` +
      `<rect x="${-q}" y="${-q}" width="${total}" height="${total}" fill="#fff"></rect>` +
      `<path fill="${fill}" d="${d}"></path></svg>`
    return { svg, error: '', moduleMm: sideMm > 0 ? sideMm / total : 0 }
  })
}

/** Height (mm) of the text line under a barcode's bars in a box `heightMm` tall. */
function textLineMm(heightMm: number): number {
  return Math.min(3.5, Math.max(1.5, heightMm * 0.22))
}

// bwip-js draws bars as vertical strokes: `<path stroke="…" stroke-width="w" d="Mx hLx 0…"/>`.
const BAR_PATH = /<path[^>]*stroke-width="([\d.]+)"[^>]*d="([^"]*)"/g
const VIEW_BOX = /viewBox="0 0 ([\d.]+) ([\d.]+)"/

/** The bars as filled rectangles of one path, in modules, and the symbol's width in modules. */
function barsPath(encode: Encoder, bcid: string, text: string): { d: string; modules: number } {
  const svg = encode({ bcid, text, scaleX: 1, scaleY: 1, height: 1, includetext: false }, drawingSVG())
  const box = VIEW_BOX.exec(svg)
  if (!box) throw new Error('no symbol')
  const modules = Number(box[1])
  const bars: string[] = []
  for (const m of svg.matchAll(BAR_PATH)) {
    const w = Number(m[1])
    for (const seg of m[2].matchAll(/M([\d.]+) ([\d.]+)L[\d.]+ ([\d.]+)/g)) {
      // Guard bars that reach lower are drawn as long as the others: the box sets the height.
      const x = Number(seg[1]) - w / 2
      bars.push(`M${x} 0h${w}v1h${-w}z`)
    }
  }
  return { d: bars.join(''), modules }
}

/** A barcode of `text` in a box of `widthMm` × `heightMm`, with the text under it when asked. */
export function barcodeDrawing(
  text: string,
  symbologyId: string | undefined,
  widthMm: number,
  heightMm: number,
  showText: boolean,
  color: string,
): CodeDrawing {
  const sym = symbologyOf(symbologyId)
  const fill = safeColor(color)
  const key = `b\u0000${sym.id}\u0000${widthMm}\u0000${heightMm}\u0000${showText ? 1 : 0}\u0000${fill}\u0000${text}`
  return cache.get(key, () => {
    if (text === '') return failed('内容为空')
    const refused = sym.refuse(text)
    if (refused) return failed(refused)
    let bars: { d: string; modules: number }
    try {
      bars = barsPath(sym.encode, sym.id, text)
    } catch {
      return failed(`无法生成 ${sym.label} 条码`)
    }
    const w = widthMm > 0 ? widthMm : 40
    const h = heightMm > 0 ? heightMm : 15
    const total = bars.modules + 2 * sym.quiet
    const m = w / total
    const textH = showText ? textLineMm(h) : 0
    const barsH = Math.max(h - textH * 1.15, h * 0.5)
    const n = (v: number) => Number(v.toFixed(4))
    let svg =
      `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${n(w)} ${n(h)}" width="100%" height="100%" preserveAspectRatio="none">` +
      `<rect width="${n(w)}" height="${n(h)}" fill="#fff"></rect>` +
      `<path fill="${fill}" transform="matrix(${n(m)} 0 0 ${n(barsH)} ${n(sym.quiet * m)} 0)" d="${bars.d}"></path>`
    if (showText)
      svg +=
        `<text x="${n(w / 2)}" y="${n(h - textH * 0.12)}" font-size="${n(textH)}" text-anchor="middle" ` +
        `font-family="monospace" fill="${fill}">${escapeXml(text)}</text>`
    svg += '</svg>'
    return { svg, error: '', moduleMm: m }
  })
}
