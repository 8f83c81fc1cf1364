// Where fields go on the sheet, in millimetres: a new field's free place, the
// positions a dragged or nudged field may take so that it stays within reach,
// and where a field that lies off the sheet is shown.
import type { Template, TemplateField } from '../api/types'
import { kindOf } from './kinds'
import { DEFAULT_PAPER_HEIGHT, DEFAULT_PAPER_WIDTH, sizeOr, type Box, type Size } from './geometry'

export type { Box, Size }

export interface Paper {
  width: number
  height: number
}

/** A field keeps at least this much of its box (or all of a smaller box) on the sheet. */
export const KEEP_ON_SHEET_MM = 10
/** Where placing starts again once a column of new fields reaches the bottom. */
export const TOP_MARGIN_MM = 10

export function paperOf(t: Pick<Template, 'paperWidth' | 'paperHeight'>): Paper {
  return { width: sizeOr(t.paperWidth, DEFAULT_PAPER_WIDTH), height: sizeOr(t.paperHeight, DEFAULT_PAPER_HEIGHT) }
}

/** A guess of the box a field draws, for a field not yet on screen. */
export function estimateSize(f: TemplateField, text: string): Size {
  return kindOf(f).estimateSize(f, text)
}

function overlaps(a: Box, b: Box): boolean {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h
}

/** Whole millimetres, never less than `v`, so a box placed there clears the one above. */
function upToMm(v: number): number {
  return Math.ceil(Number(v.toPrecision(12)))
}

/**
 * The place of a new field of `size` on `paper`, among the boxes already on
 * it: right below `previous` (the last field added, where it is now), else at
 * the sheet's centre, and further down past any box in the way; a column that
 * would leave the paper starts again at the top. When the column has no free
 * place, the first one is taken.
 */
export function placeNewField(paper: Paper, size: Size, taken: readonly Box[], previous: Box | null): Box {
  const maxX = Math.max(0, paper.width - size.w)
  const x = Math.min(Math.max(previous ? previous.x : Math.round(paper.width / 2), 0), maxX)
  const top = Math.min(TOP_MARGIN_MM, Math.max(0, paper.height - size.h))
  const fits = (y: number) => y + size.h <= paper.height
  let y = previous ? upToMm(previous.y + previous.h) : Math.round(paper.height / 2)
  if (!fits(y) || y < 0) y = top

  const first: Box = { x, y, ...size }
  // Down the column past whatever is in the way, and round from the top once;
  // each try moves at least a millimetre, so this many tries cover the sheet.
  const tries = Math.ceil(paper.height) + 2
  for (let i = 0; i < tries; i++) {
    const box: Box = { x, y, ...size }
    const inTheWay = taken.filter((b) => overlaps(b, box))
    if (inTheWay.length === 0) return box
    y = upToMm(Math.max(...inTheWay.map((b) => b.y + b.h)))
    if (!fits(y)) y = top
  }
  return first
}

// Bounds on the 0.1 mm grid that positions live on, rounded inwards, so a
// position kept within them is still on the grid and stays within reach.
const tenthsUp = (v: number) => Math.ceil(Number((v * 10).toPrecision(12))) / 10
const tenthsDown = (v: number) => Math.floor(Number((v * 10).toPrecision(12))) / 10

/** The positions a box of `size` may take so that enough of it stays on the sheet. */
export function reach(paper: Paper, size: Size): { minX: number; maxX: number; minY: number; maxY: number } {
  const keepW = Math.min(Math.max(size.w, 0), KEEP_ON_SHEET_MM)
  const keepH = Math.min(Math.max(size.h, 0), KEEP_ON_SHEET_MM)
  return {
    minX: tenthsUp(keepW - size.w),
    maxX: tenthsDown(paper.width - keepW),
    minY: tenthsUp(keepH - size.h),
    maxY: tenthsDown(paper.height - keepH),
  }
}

function clamp(v: number, lo: number, hi: number): number {
  return Math.min(Math.max(v, lo), hi)
}

/**
 * A move from `from` to `to` as far as reach allows. A field that already lies
 * out of reach (typed there, or the paper changed under it) may come closer
 * but never go further out.
 */
export function keepInReach(
  paper: Paper,
  size: Size,
  from: { x: number; y: number },
  to: { x: number; y: number },
): { x: number; y: number } {
  const r = reach(paper, size)
  return {
    x: clamp(to.x, Math.min(r.minX, from.x), Math.max(r.maxX, from.x)),
    y: clamp(to.y, Math.min(r.minY, from.y), Math.max(r.maxY, from.y)),
  }
}

/** The nearest position within reach: where a field off the sheet is shown and picked up. */
export function nearestInReach(paper: Paper, size: Size, at: { x: number; y: number }): { x: number; y: number } {
  const r = reach(paper, size)
  return { x: clamp(at.x, r.minX, r.maxX), y: clamp(at.y, r.minY, r.maxY) }
}

export type Side = -1 | 0 | 1

/**
 * Which way a field lies off the sheet: -1 left of (or above) the reach, 1
 * right of (or below) it, 0 within; null when the field is within reach both ways.
 */
export function offSheet(paper: Paper, size: Size, at: { x: number; y: number }): { h: Side; v: Side } | null {
  const r = reach(paper, size)
  const h: Side = at.x < r.minX ? -1 : at.x > r.maxX ? 1 : 0
  const v: Side = at.y < r.minY ? -1 : at.y > r.maxY ? 1 : 0
  return h === 0 && v === 0 ? null : { h, v }
}

export interface EdgeMarker {
  /** Where the field is picked up when its marker is dragged: the nearest place within reach. */
  at: { x: number; y: number }
  /** Points the way the field lies. */
  arrow: string
  /** Where along the sheet the marker sits, 0 to 1 across and down; at an edge it is 0 or 1. */
  across: number
  down: number
}

const ARROWS: Record<string, string> = {
  '-1,-1': '↖',
  '0,-1': '↑',
  '1,-1': '↗',
  '-1,0': '←',
  '1,0': '→',
  '-1,1': '↙',
  '0,1': '↓',
  '1,1': '↘',
}

const share = (v: number, whole: number) => Math.min(Math.max(v / whole, 0), 1)

/** The marker of a field out of reach, at the sheet's edge nearest to it; null for a field within reach. */
export function edgeMarker(paper: Paper, size: Size, at: { x: number; y: number }): EdgeMarker | null {
  const side = offSheet(paper, size, at)
  if (!side) return null
  return {
    at: nearestInReach(paper, size, at),
    arrow: ARROWS[`${side.h},${side.v}`],
    across: side.h === 0 ? share(at.x, paper.width) : side.h > 0 ? 1 : 0,
    down: side.v === 0 ? share(at.y, paper.height) : side.v > 0 ? 1 : 0,
  }
}
