// What the kinds drawn in a box of their own (codes, pictures) share: the
// box in millimetres, placed and sized alike in the preview and the print,
// and whether it lies on the paper.
import type { TemplateField } from '../../api/types'
import { sizeOr, type Size, type StyleMap, type Units } from '../geometry'

/** The box's size (mm); a QR code's is square. */
export function boxSize(f: TemplateField, square: boolean, fallback: Size): Size {
  const w = sizeOr(f.width, fallback.w)
  return { w, h: square ? w : sizeOr(f.height, fallback.h) }
}

export function boxStyle(f: TemplateField, size: Size, units: Units): StyleMap {
  return {
    position: 'absolute',
    left: units.length(f.x),
    top: units.length(f.y),
    width: units.length(size.w),
    height: units.length(size.h),
  }
}

/** Lengths closer than this (mm) count as equal: rounding, not overflow. */
const TOLERANCE_MM = 0.2

export function boxOffPaper(f: TemplateField, size: Size, paper: { width: number; height: number }): boolean {
  return (
    f.x < -TOLERANCE_MM ||
    f.y < -TOLERANCE_MM ||
    f.x + size.w > paper.width + TOLERANCE_MM ||
    f.y + size.h > paper.height + TOLERANCE_MM
  )
}

export function setStyle(el: HTMLElement, style: StyleMap): void {
  // Each property on its own, so that a value with a ";" is refused whole.
  for (const [k, v] of Object.entries(style))
    el.style.setProperty(
      k.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase()),
      v,
    )
}
