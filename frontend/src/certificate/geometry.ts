// The on-screen geometry shared by the editor's and the print page's previews:
// millimetres times the preview scale, type sizes from points.
import type { Template, TemplateField } from '../api/types'
import type { FittedText } from './textWidth'

export const MM_PER_POINT = 0.3528
export const DEFAULT_PAPER_WIDTH = 210
/** A preview never gets narrower than this, however narrow its container. */
export const MIN_PREVIEW_WIDTH = 200

/** Width of the sheet picture for a container whose content is `measured` px wide. */
export function previewWidthFor(measured: number): number {
  return Math.max(MIN_PREVIEW_WIDTH, measured)
}

/**
 * Width of the sheet picture that lies wholly inside a container whose content
 * is `box` px: as wide as it allows, unless the sheet would then be taller than
 * it. The sheet's longer side never gets below MIN_PREVIEW_WIDTH, so a sheet in
 * a very small container stays readable and its container scrolls. A paper
 * without a usable size fits the width alone.
 */
export function previewWidthFitting(
  box: { width: number; height: number },
  paper: { paperWidth: number | ''; paperHeight: number | '' },
): number {
  const pw = Number(paper.paperWidth)
  const ph = Number(paper.paperHeight)
  if (!(pw > 0 && ph > 0)) return previewWidthFor(box.width)
  const ratio = pw / ph
  const fitting = Math.min(box.width, box.height * ratio)
  // Rounded down to a hundredth of a pixel: a sheet a hair taller than its box would scroll it.
  return Math.max(MIN_PREVIEW_WIDTH * Math.min(1, ratio), Math.floor(fitting * 100) / 100)
}

/** Pixels per millimetre for a preview `previewWidth` px wide. */
export function previewScale(previewWidth: number, paperWidth: number | '' | null | undefined): number {
  const w =
    typeof paperWidth === 'number' && paperWidth !== 0 && !Number.isNaN(paperWidth) ? paperWidth : DEFAULT_PAPER_WIDTH
  return previewWidth / w
}

export function fieldAlign(align: string): 'left' | 'center' | 'right' {
  return align === 'center' || align === 'right' ? align : 'left'
}

export type StyleMap = Record<string, string>

/** The sheet picture at `scale` px per mm; an emptied size draws as nothing, no background as white. */
export function paperStyle(t: Pick<Template, 'paperWidth' | 'paperHeight' | 'background'>, scale: number): StyleMap {
  return {
    width: `${(Number(t.paperWidth) || 0) * scale}px`,
    height: `${(Number(t.paperHeight) || 0) * scale}px`,
    background: t.background || '#ffffff',
  }
}

/**
 * Style of a field's box on a preview sheet drawn at `scale` px per mm; `fit`
 * is how its text is set when the field shrinks to fit (see textWidth.ts).
 */
export function fieldStyle(f: TemplateField, scale: number, fit?: FittedText): StyleMap {
  const style: StyleMap = {
    position: 'absolute',
    left: `${f.x * scale}px`,
    top: `${f.y * scale}px`,
    fontSize: `${Math.max(4, (fit ? fit.sizePt : f.fontSize) * MM_PER_POINT * scale)}px`,
    color: f.color || '#000000',
    fontWeight: f.bold ? '700' : '400',
    textAlign: fieldAlign(f.align),
    whiteSpace: 'pre-wrap',
    wordBreak: 'break-word',
    overflowWrap: 'anywhere',
  }
  if (f.fontFamily) style.fontFamily = f.fontFamily
  if (f.width > 0) style.width = `${f.width * scale}px`
  if (fit?.oneLine) style.whiteSpace = 'pre'
  return style
}

/** Type size in px of `points` on a preview drawn at `scale` px per mm (never below 4 px). */
function previewType(points: number, scale: number): string {
  return `${Math.max(4, points * MM_PER_POINT * scale)}px`
}

/** The header (the template's name) on a preview sheet: as printed, across the top, centred, 10 pt grey. */
export function previewHeaderStyle(scale: number): StyleMap {
  return {
    position: 'absolute',
    top: '0',
    left: '0',
    width: '100%',
    textAlign: 'center',
    color: '#666',
    fontSize: previewType(10, scale),
  }
}

/** The page number on a preview sheet: as printed, 8 mm from the bottom and right edges, 9 pt grey. */
export function previewPageNoStyle(scale: number): StyleMap {
  return {
    position: 'absolute',
    right: `${8 * scale}px`,
    bottom: `${8 * scale}px`,
    color: '#999',
    fontSize: previewType(9, scale),
  }
}
