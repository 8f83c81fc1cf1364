// How wide a field's text prints, in millimetres. The one measurement of the
// page: the pre-flight check uses it today, and whatever later fits text to
// its field must use it too, in the preview, the check and the print alike,
// so that all three agree.
//
// The browser measures (a canvas's measureText with the field's own font,
// the same shaping and font fallback as the page's layout); where there is no
// canvas (the unit tests' DOM) a character-class estimate stands in.
import type { TemplateField } from '../api/types'

export const MM_PER_PX = 25.4 / 96
export const PX_PER_PT = 96 / 72

/** A field's type as it prints. */
export interface TextFont {
  /** CSS font-family list. */
  family: string
  sizePt: number
  bold: boolean
}

/** The width in CSS px of one line of text (no line breaks) in a CSS font. */
export type LineMeasure = (line: string, font: string) => number

/** What a browser's text metrics give for a font's line box, in CSS px. */
export type LineHeightMeasure = (font: string) => number

/** How far below the top of a line box, in CSS px, the baseline of a line in a CSS font lies. */
export type BaselineMeasure = (font: string) => number

/**
 * A field's print font: its own family, or `inherited` (the family the print
 * area inherits) when it has none.
 */
export function fieldFont(f: Pick<TemplateField, 'fontFamily' | 'fontSize' | 'bold'>, inherited: string): TextFont {
  return { family: f.fontFamily || inherited || 'serif', sizePt: Number(f.fontSize) || 0, bold: Boolean(f.bold) }
}

/** The CSS font shorthand of a print font. */
export function cssFont(f: TextFont): string {
  return `${f.bold ? 700 : 400} ${f.sizePt}pt ${f.family}`
}

// East Asian wide characters, full-width forms and the like take a whole em.
const WIDE =
  /[\u1100-\u115f\u2e80-\u303e\u3041-\u33ff\u3400-\u4dbf\u4e00-\u9fff\ua000-\ua4cf\uac00-\ud7a3\uf900-\ufaff\ufe30-\ufe4f\uff00-\uff60\uffe0-\uffe6]/
const NARROW = /[iljtfrI.,:;'!|`]/
const CAPITAL = /[A-Z0-9MWmw@%#&]/

/**
 * Without a browser's metrics: a wide character one em, a narrow one a
 * quarter, capitals and digits 0.65, anything else 0.55. Close enough to warn
 * about text that clearly overflows; only used where no canvas exists.
 */
export function estimateLineWidth(line: string, sizePx: number): number {
  let em = 0
  for (const ch of line) {
    if (WIDE.test(ch)) em += 1
    else if (NARROW.test(ch)) em += 0.25
    else if (CAPITAL.test(ch)) em += 0.65
    else if (ch === ' ') em += 0.28
    else em += 0.55
  }
  return em * sizePx
}

function sizePxOf(font: string): number {
  const m = /(\d+(?:\.\d+)?)(pt|px)/.exec(font)
  if (!m) return 16
  return m[2] === 'pt' ? Number(m[1]) * PX_PER_PT : Number(m[1])
}

export const estimateMeasure: LineMeasure = (line, font) => estimateLineWidth(line, sizePxOf(font))

// Text a baseline is found with: a Chinese character and Latin letters, so
// that the fonts a name falls back to for either take part, as they do in
// the line box of a printed name.
const BASELINE_SAMPLE = '国Ag'

/**
 * The browser's own layout of one line in `font` at its normal line height:
 * where an empty inline block on it sits is where the baseline is. The line
 * box depends on the fonts the text falls back to as well as the font asked
 * for, which a canvas's metrics (the first font's alone) do not show.
 */
export function layoutBaseline(font: string): number {
  const probe = document.createElement('div')
  probe.style.cssText = 'position:absolute;left:-10000px;top:0;visibility:hidden;white-space:pre;'
  // The shorthand sets the line height back to normal, as on a printed field.
  probe.style.font = font
  if (!probe.style.font) probe.style.font = font.replace(/(pt|px) .*$/, '$1 serif')
  const mark = document.createElement('span')
  mark.style.cssText = 'display:inline-block;width:0;height:0;'
  probe.append(mark, BASELINE_SAMPLE)
  document.body.appendChild(probe)
  const px = mark.getBoundingClientRect().top - probe.getBoundingClientRect().top
  probe.remove()
  return px
}

/** The browser's own measurement, or null where there is no 2D canvas. */
export function canvasMeasures(): {
  width: LineMeasure
  lineHeight: LineHeightMeasure
  baseline: BaselineMeasure
} | null {
  if (typeof document === 'undefined' || /jsdom/i.test(globalThis.navigator?.userAgent ?? '')) return null
  const canvas: OffscreenCanvas | HTMLCanvasElement =
    typeof OffscreenCanvas !== 'undefined' ? new OffscreenCanvas(1, 1) : document.createElement('canvas')
  const ctx = canvas.getContext('2d') as CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D | null
  if (!ctx) return null
  let current = ''
  const use = (font: string) => {
    if (font === current) return
    current = font
    // A font the canvas can't parse leaves the last one set: fall back to the generic family.
    ctx.font = '10px serif'
    ctx.font = font
    if (ctx.font === '10px serif') ctx.font = font.replace(/(pt|px) .*$/, '$1 serif')
  }
  return {
    width: (line, font) => {
      use(font)
      return ctx.measureText(line).width
    },
    baseline: layoutBaseline,
    lineHeight: (font) => {
      use(font)
      const m = ctx.measureText('国Ag')
      const h = (m.fontBoundingBoxAscent ?? 0) + (m.fontBoundingBoxDescent ?? 0)
      return h > 0 ? h : sizePxOf(font) * 1.2
    },
  }
}

// Texts repeat across records (schools, events, dates); each is measured once
// per font. The cache is dropped whole when it grows past this many texts.
const CACHE_LIMIT = 200_000

let shared: TextMeasurer | null = null

export class TextMeasurer {
  private readonly widths = new Map<string, Map<string, number>>()
  private readonly heights = new Map<string, number>()
  private readonly baselines = new Map<string, number>()
  private cached = 0

  constructor(
    private readonly measureLine: LineMeasure = estimateMeasure,
    private readonly measureLineHeight: LineHeightMeasure = (font) => sizePxOf(font) * 1.2,
    // Without a layout: the estimate's 1.2 em line with the type's ascent at 0.8 em plus half the leading.
    private readonly measureBaseline: BaselineMeasure = (font) => sizePxOf(font) * 0.9,
  ) {}

  /** The browser's measurement where there is one, else the estimate. */
  static forPage(): TextMeasurer {
    const m = canvasMeasures()
    return m ? new TextMeasurer(m.width, m.lineHeight, m.baseline) : new TextMeasurer()
  }

  /** One measurer for the whole page, so that every view shares its cache. */
  static shared(): TextMeasurer {
    shared ??= TextMeasurer.forPage()
    return shared
  }

  /** Width in mm of each line of `text` (split at its line breaks) in `font`. */
  lineWidthsMm(text: string, font: TextFont): number[] {
    return text.split('\n').map((line) => this.linePx(line, cssFont(font)) * MM_PER_PX)
  }

  /** Width in mm of the widest line of `text` in `font`. */
  widthMm(text: string, font: TextFont): number {
    return Math.max(0, ...this.lineWidthsMm(text, font))
  }

  /** Height in mm of one line of `font` at the normal line height. */
  lineHeightMm(font: TextFont): number {
    const key = cssFont(font)
    let h = this.heights.get(key)
    if (h === undefined) {
      h = this.measureLineHeight(key)
      this.heights.set(key, h)
    }
    return h * MM_PER_PX
  }

  /** Distance in mm from the top of a line of `font` (normal line height) down to its baseline. */
  baselineMm(font: TextFont): number {
    const key = cssFont(font)
    let b = this.baselines.get(key)
    if (b === undefined) {
      b = this.measureBaseline(key)
      this.baselines.set(key, b)
    }
    return b * MM_PER_PX
  }

  private linePx(line: string, font: string): number {
    if (line === '') return 0
    let byText = this.widths.get(font)
    if (!byText) {
      byText = new Map()
      this.widths.set(font, byText)
    }
    let w = byText.get(line)
    if (w === undefined) {
      if (this.cached >= CACHE_LIMIT) {
        this.widths.clear()
        this.cached = 0
        byText = new Map()
        this.widths.set(font, byText)
      }
      w = this.measureLine(line, font)
      byText.set(line, w)
      this.cached++
    }
    return w
  }
}

/** Steps by which a field that shrinks to fit loses size, in points. */
export const SHRINK_STEP_PT = 0.5

/** How a field's text is set: its type size, and whether it stays on one line. */
export interface FittedText {
  sizePt: number
  /** Set on one line at sizePt (no wrapping); otherwise it wraps as any field does. */
  oneLine: boolean
}

/** Whether a field shrinks its text to fit: it asks to and has a width. */
export function shrinks(f: Pick<TemplateField, 'shrinkToFit' | 'width'>): boolean {
  return Boolean(f.shrinkToFit) && Number(f.width) > 0
}

/**
 * The type of `text` in field `f` as the preview, the check before printing
 * and the print all set it. A field that shrinks to fit keeps its size when
 * the text fits its width; otherwise the size goes down in 0.5 pt steps, no
 * lower than half the field's size, to the largest that fits, on one line.
 * Text that doesn't fit even then wraps at that smallest size, as any field
 * wraps. Every other field keeps its size and wraps as before.
 */
export function fitText(
  text: string,
  f: Pick<TemplateField, 'fontFamily' | 'fontSize' | 'bold' | 'width' | 'shrinkToFit'>,
  measurer: TextMeasurer,
  inherited: string,
): FittedText {
  const font = fieldFont(f, inherited)
  if (!shrinks(f) || text === '' || !(font.sizePt > 0)) return { sizePt: font.sizePt, oneLine: false }
  const room = Number(f.width)
  const sizeAt = (k: number) => Math.round((font.sizePt - k * SHRINK_STEP_PT) * 1000) / 1000
  const fits = (k: number) => measurer.widthMm(text, { ...font, sizePt: sizeAt(k) }) <= room
  if (fits(0)) return { sizePt: font.sizePt, oneLine: true }
  // The smallest step still at or above half the size.
  const last = Math.floor((font.sizePt / 2 + 1e-9) / SHRINK_STEP_PT)
  if (last < 1 || !fits(last)) return { sizePt: sizeAt(Math.max(0, last)), oneLine: false }
  // Width grows with size: the first step that fits, by halving.
  let tooBig = 0
  let fitting = last
  while (fitting - tooBig > 1) {
    const mid = (tooBig + fitting) >> 1
    if (fits(mid)) fitting = mid
    else tooBig = mid
  }
  return { sizePt: sizeAt(fitting), oneLine: true }
}

/**
 * How far down (mm) a field's text set at `fit` moves so that its first line
 * keeps the baseline it has at the field's own size: a name shrunk to fit
 * still stands on the pre-printed line under it. Nothing for text at its own size.
 */
export function baselineDropMm(
  f: Pick<TemplateField, 'fontFamily' | 'fontSize' | 'bold'>,
  fit: FittedText,
  measurer: TextMeasurer,
  inherited: string,
): number {
  const font = fieldFont(f, inherited)
  if (!(fit.sizePt < font.sizePt)) return 0
  const drop = measurer.baselineMm(font) - measurer.baselineMm({ ...font, sizePt: fit.sizePt })
  // Thousandths of a millimetre: each size gives one style, whatever the float noise.
  return Math.round(drop * 1000) / 1000
}
