// The sheet's geometry, written once for both media: the printed sheet in
// millimetres and points, the preview at some pixels per millimetre. Every
// length and type size of a sheet goes through `Units`, so the preview and the
// print place everything alike.
import type { Template } from '../api/types'

export const MM_PER_POINT = 0.3528
export const DEFAULT_PAPER_WIDTH = 210
export const DEFAULT_PAPER_HEIGHT = 297
/** A preview never gets narrower than this, however narrow its container. */
export const MIN_PREVIEW_WIDTH = 200

export type StyleMap = Record<string, string>

export interface Size {
  w: number
  h: number
}

export interface Box extends Size {
  x: number
  y: number
}

/** How a sheet writes its lengths (given in mm) and type sizes (given in pt). */
export interface Units {
  length(mm: number): string
  type(pt: number): string
}

/** The printed sheet: millimetres and points as they stand, no type-size minimum. */
export const PRINT_UNITS: Units = {
  length: (mm) => `${mm}mm`,
  type: (pt) => `${pt}pt`,
}

/** A preview at `scale` px per mm; type never below 4 px, so it stays a shape on a small preview. */
export function previewUnits(scale: number): Units {
  return {
    length: (mm) => `${mm * scale}px`,
    type: (pt) => `${Math.max(4, pt * MM_PER_POINT * scale)}px`,
  }
}

/**
 * A number input emptied by the operator leaves an empty value in the record;
 * where a size is needed to draw or place something, such a value (or 0) stands
 * for the default size.
 */
export function sizeOr(v: unknown, fallback: number): number {
  return typeof v === 'number' && v !== 0 && !Number.isNaN(v) ? v : fallback
}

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

/** The sheet's own box: the paper's size and colour (white when it has none). */
function sheetStyle(t: Pick<Template, 'paperWidth' | 'paperHeight' | 'background'>, units: Units): StyleMap {
  return {
    width: units.length(Number(t.paperWidth) || 0),
    height: units.length(Number(t.paperHeight) || 0),
    background: t.background || '#ffffff',
  }
}

/** The sheet picture at `scale` px per mm; an emptied size draws as nothing. */
export function paperStyle(t: Pick<Template, 'paperWidth' | 'paperHeight' | 'background'>, scale: number): StyleMap {
  return sheetStyle(t, previewUnits(scale))
}

// WebKitGTK spills a block exactly as tall as the paper onto an extra blank
// sheet; one CSS pixel less keeps each certificate on its own sheet. The
// width stays exact: a block as wide as the paper is what keeps WebKitGTK
// printing at 1:1 instead of enlarging narrower content.
const PAGE_HEIGHT_SLACK = '1px'

/** A printed sheet's box. */
export function certPageStyle(t: Pick<Template, 'paperWidth' | 'paperHeight' | 'background'>): StyleMap {
  const style = sheetStyle(t, PRINT_UNITS)
  return { ...style, height: `calc(${style.height} - ${PAGE_HEIGHT_SLACK})` }
}

/** The header (the template's name): across the top, centred, 10 pt grey. */
export function headerStyle(units: Units): StyleMap {
  return {
    position: 'absolute',
    top: '0',
    left: '0',
    width: '100%',
    textAlign: 'center',
    color: '#666',
    fontSize: units.type(10),
  }
}

/** The page number: 8 mm from the bottom and right edges, 9 pt grey. */
export function pageNoStyle(units: Units): StyleMap {
  return {
    position: 'absolute',
    right: units.length(8),
    bottom: units.length(8),
    color: '#999',
    fontSize: units.type(9),
  }
}

export function fieldAlign(align: string): 'left' | 'center' | 'right' {
  return align === 'center' || align === 'right' ? align : 'left'
}

export const PAGE_SIZE_STYLE_ID = 'page-size-style'

export function pageSizeRule(tpl: Pick<Template, 'paperWidth' | 'paperHeight'>): string {
  return `@page { size: ${tpl.paperWidth}mm ${tpl.paperHeight}mm; margin: 0; }`
}

/** Writes the page-size rule for `tpl` into the one `#page-size-style` element of `doc`'s head. */
export function applyPageSize(doc: Document, tpl: Template | null | undefined): void {
  if (!tpl) return
  let el = doc.getElementById(PAGE_SIZE_STYLE_ID)
  if (!el) {
    el = doc.createElement('style')
    el.id = PAGE_SIZE_STYLE_ID
    doc.head.appendChild(el)
  }
  // Rewriting the rule restyles the whole document: only when it changes.
  const rule = pageSizeRule(tpl)
  if (el.textContent !== rule) el.textContent = rule
}
