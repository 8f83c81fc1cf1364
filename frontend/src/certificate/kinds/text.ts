// A text field: its value set in the field's font, size, colour and
// alignment, wrapping at its width, or shrunk onto one line when it asks to
// (see textWidth.ts). The preview, the print and the check before printing
// set the type alike.
import { h } from 'vue'
import type { TemplateField } from '../../api/types'
import type { FieldKind } from '../fieldKind'
import {
  fieldAlign,
  MM_PER_POINT,
  PRINT_UNITS,
  previewUnits,
  sizeOr,
  type Size,
  type StyleMap,
  type Units,
} from '../geometry'
import { baselineDropMm, fieldFont, fitText, shrinks, type FittedText, type TextMeasurer } from '../textWidth'

/** The box's top edge: the field's own, or lower by `dropMm` (text shrunk onto its baseline). */
function topOf(f: TemplateField, units: Units, dropMm: number): string {
  return units.length(dropMm ? Number(f.y) + dropMm : f.y)
}

/** The box and type of a text field in `units`, its type at `sizePt`, moved down by `dropMm`. */
function textStyle(f: TemplateField, units: Units, sizePt: number, dropMm = 0): StyleMap {
  const style: StyleMap = {
    left: units.length(f.x),
    top: topOf(f, units, dropMm),
    fontSize: units.type(sizePt),
    color: f.color || '#000000',
    fontWeight: f.bold ? '700' : '400',
    fontFamily: f.fontFamily || 'inherit',
    textAlign: fieldAlign(f.align),
  }
  if (f.width > 0) style.width = units.length(f.width)
  return style
}

/**
 * Style of a text field's box on a preview sheet drawn at `scale` px per mm;
 * `fit` is how its text is set when the field shrinks to fit, and `dropMm`
 * how far the box then moves down to keep its baseline (baselineDropMm).
 */
export function fieldStyle(f: TemplateField, scale: number, fit?: FittedText, dropMm = 0): StyleMap {
  return {
    position: 'absolute',
    ...textStyle(f, previewUnits(scale), fit ? fit.sizePt : f.fontSize, dropMm),
    whiteSpace: fit?.oneLine ? 'pre' : 'pre-wrap',
    wordBreak: 'break-word',
    overflowWrap: 'anywhere',
  }
}

/** Style of a text field's box on a printed sheet (the print rules make it absolute and wrapping). */
export function certFieldStyle(f: TemplateField): StyleMap {
  return textStyle(f, PRINT_UNITS, f.fontSize)
}

// Until a box has been drawn its size is guessed: CJK fonts lay a line out at
// about 1.45 times the type size; a little more keeps the guess on the safe side.
const LINE_HEIGHT_FACTOR = 1.5
const NARROW_CHAR_EM = 0.6

function isWide(ch: string): boolean {
  const c = ch.codePointAt(0) ?? 0
  return c >= 0x1100 && !(c >= 0xff61 && c <= 0xffdc)
}

function estimateSize(f: Pick<TemplateField, 'fontSize' | 'width'>, text: string): Size {
  const em = sizeOr(f.fontSize, 16) * MM_PER_POINT
  const lines = text.split('\n')
  const widest = Math.max(...lines.map((l) => [...l].reduce((w, ch) => w + (isWide(ch) ? 1 : NARROW_CHAR_EM), 0)))
  const w = f.width > 0 ? f.width : Math.max(widest, 1) * em
  return { w, h: lines.length * em * LINE_HEIGHT_FACTOR }
}

/** Lengths closer than this (mm) count as equal: rounding, not overflow. */
const TOLERANCE_MM = 0.2

// Where the text's lines end up: a field with a width wraps inside it; one
// without is as wide as its text, up to the paper's right edge, and wraps there.
function reachesBeyondPaper(
  f: TemplateField,
  paper: { width: number; height: number },
  widths: number[],
  lineHeight: number,
): boolean {
  const { x, y, width, align } = f
  const pw = paper.width
  if (x < -TOLERANCE_MM || y < -TOLERANCE_MM || x >= pw || y >= paper.height) return true
  const room = width > 0 ? width : pw - x
  const widest = Math.min(Math.max(...widths), room)
  let right: number
  if (width <= 0 || align === 'left' || (align !== 'center' && align !== 'right')) right = x + widest
  else if (align === 'center') right = x + (width + widest) / 2
  else right = x + width
  if (right > pw + TOLERANCE_MM) return true
  let lines = 0
  for (const w of widths) lines += Math.max(1, Math.ceil((w - TOLERANCE_MM) / room))
  return y + lines * lineHeight > paper.height + TOLERANCE_MM
}

export const textKind: FieldKind = {
  name: 'text',

  estimateSize,

  // A field that shrinks to fit is set at the size the print gives it: the
  // same measurement, in the font the print area inherits (the page's own).
  preview(f, value, ctx) {
    if (!shrinks(f)) return h('div', { style: fieldStyle(f, ctx.scale) }, value)
    const fit = fitText(value, f, ctx.measurer, ctx.inheritedFont)
    const drop = baselineDropMm(f, fit, ctx.measurer, ctx.inheritedFont)
    return h('div', { style: fieldStyle(f, ctx.scale, fit, drop) }, value)
  },

  printBox(doc, f) {
    const box = doc.createElement('div')
    box.className = 'cert-field'
    // Each property is set on its own, so a value that holds a ";" is
    // refused as a whole instead of adding declarations of its own.
    for (const [k, v] of Object.entries(certFieldStyle(f))) box.style.setProperty(kebab(k), v)
    box.appendChild(doc.createTextNode(''))
    return box
  },

  bindPrintBox(box, f, ctx) {
    const text = box.firstChild as Text
    const fit = ctx.fit && shrinks(f) ? ctx.fit : null
    // The type set for the text, as "<size>pt" plus " 1" when on one line.
    let setIn = ''
    return (value) => {
      if (text.data !== value) text.data = value
      if (!fit) return
      // The box's own style holds each record's size, so the print document
      // makes a class of each size in use.
      const type = fitText(value, f, fit.measurer, fit.inheritedFont)
      const key = `${type.sizePt}pt${type.oneLine ? ' 1' : ''}`
      if (setIn === key) return
      setIn = key
      box.style.setProperty('font-size', `${type.sizePt}pt`)
      box.style.setProperty('top', topOf(f, PRINT_UNITS, baselineDropMm(f, type, fit.measurer, fit.inheritedFont)))
      if (type.oneLine) box.style.setProperty('white-space', 'pre')
      else box.style.removeProperty('white-space')
    }
  },

  checker(f, { measurer, inheritedFont, paper }) {
    const font = fieldFont(f, inheritedFont)
    const lineHeight = measurer.lineHeightMm(font)
    return (text) => {
      // A field that shrinks to fit is checked at the size it will print in.
      const fit = fitText(text, f, measurer, inheritedFont)
      const used = fit.sizePt === font.sizePt ? font : { ...font, sizePt: fit.sizePt }
      const height = used === font ? lineHeight : measurer.lineHeightMm(used)
      const widths = measurer.lineWidthsMm(text, used)
      const drop = used === font ? 0 : baselineDropMm(f, fit, measurer, inheritedFont)
      return {
        overflow: f.width > 0 && !fit.oneLine && Math.max(...widths) > f.width + TOLERANCE_MM,
        offPaper: reachesBeyondPaper(drop ? { ...f, y: Number(f.y) + drop } : f, paper, widths, height),
      }
    }
  },

  prepare(f, { measurer, inheritedFont }: { measurer: TextMeasurer; inheritedFont: string }) {
    measurer.lineHeightMm(fieldFont(f, inheritedFont))
  },
}

function kebab(k: string): string {
  return k.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase())
}
