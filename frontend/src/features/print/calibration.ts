// The calibration sheet: what the operator measures with a ruler to find how
// far the printer shifts its output. Millimetre rulers along the top and left
// edges, a crosshair 20 mm in from each corner, and the offset in effect in
// words. It goes through the same print path as certificates, offset applied,
// so a correct offset puts every crosshair exactly 20 mm from both edges.
import type { Template } from '../../api/types'
import { certPageStyle, pageSizeRule, type StyleMap } from '../../certificate/geometry'
import { printDocument } from '../../certificate/printDocument'

/** How far in from each corner the crosshairs stand, mm. */
export const CROSSHAIR_INSET_MM = 20
const CROSSHAIR_ARM_MM = 6
const LINE = '0.2mm solid #000'

export interface Mark {
  /** What the mark is, for its class: "cal-tick", "cal-label", "cal-cross" or "cal-text". */
  kind: string
  style: StyleMap
  text?: string
}

/** A length of the offset in words: "+1.5", "−0.8" (a true minus sign), "0". */
export function signedMm(v: number): string {
  const r = Math.round(v * 10) / 10
  if (r === 0) return '0'
  return `${r > 0 ? '+' : '−'}${Math.abs(r).toFixed(1)}`
}

/** "当前偏移：X +1.5 mm，Y −0.8 mm" */
export function offsetWords(offset: { x: number; y: number }): string {
  return `当前偏移：X ${signedMm(offset.x)} mm，Y ${signedMm(offset.y)} mm`
}

function mm(v: number): string {
  return `${Math.round(v * 1000) / 1000}mm`
}

function at(left: number, top: number, extra: StyleMap): StyleMap {
  return { position: 'absolute', left: mm(left), top: mm(top), ...extra }
}

/** Every mark of the sheet for paper `width` × `height` mm, in sheet coordinates. */
export function calibrationMarks(width: number, height: number, offset: { x: number; y: number }): Mark[] {
  const marks: Mark[] = []
  const tick = (n: number) => (n % 10 === 0 ? 6 : n % 5 === 0 ? 4 : 2)
  // Top edge: a tick each millimetre, longer each 5 and 10, numbered each 10.
  for (let n = 0; n <= Math.floor(width); n++) {
    marks.push({ kind: 'cal-tick', style: at(n, 0, { width: '0', height: mm(tick(n)), borderLeft: LINE }) })
    if (n % 10 === 0 && n > 0)
      marks.push({ kind: 'cal-label', style: at(n + 0.5, 6.2, { fontSize: '6pt' }), text: String(n) })
  }
  // Left edge, the same downwards.
  for (let n = 0; n <= Math.floor(height); n++) {
    marks.push({ kind: 'cal-tick', style: at(0, n, { width: mm(tick(n)), height: '0', borderTop: LINE }) })
    if (n % 10 === 0 && n > 0)
      marks.push({ kind: 'cal-label', style: at(6.5, n - 1.2, { fontSize: '6pt' }), text: String(n) })
  }
  const inset = CROSSHAIR_INSET_MM
  for (const [cx, cy] of [
    [inset, inset],
    [width - inset, inset],
    [inset, height - inset],
    [width - inset, height - inset],
  ]) {
    const arm = CROSSHAIR_ARM_MM
    marks.push({ kind: 'cal-cross', style: at(cx - arm, cy, { width: mm(2 * arm), height: '0', borderTop: LINE }) })
    marks.push({ kind: 'cal-cross', style: at(cx, cy - arm, { width: '0', height: mm(2 * arm), borderLeft: LINE }) })
  }
  const centre = (top: number, size: string, text: string): Mark => ({
    kind: 'cal-text',
    style: at(0, top, { width: '100%', textAlign: 'center', fontSize: size }),
    text,
  })
  const middle = height / 2
  marks.push(centre(middle - 14, '14pt', '打印校准页'))
  marks.push(centre(middle - 4, '11pt', offsetWords(offset)))
  marks.push(centre(middle + 4, '9pt', `十字中心到相邻两条纸边应各为 ${inset} mm；`))
  marks.push(centre(middle + 9, '9pt', '量出的距离比 20 mm 多多少，就把该方向的偏移减去多少，少则加上。'))
  return marks
}

/** The largest offset either way, mm. */
export const MAX_OFFSET_MM = 20

/**
 * An offset box's value as stored: a number brought into −20..20 mm at
 * 0.1 mm; anything else (an emptied box) gives `fallback`.
 */
export function clampOffset(v: number | '' | null | undefined, fallback: number): number {
  if (typeof v !== 'number' || !Number.isFinite(v)) return fallback
  const r = Math.round(Math.min(MAX_OFFSET_MM, Math.max(-MAX_OFFSET_MM, v)) * 10) / 10
  return r === 0 ? 0 : r
}

/**
 * The calibration sheet as a print job document, made the way a
 * certificate's is: one sheet in a detached print area, through
 * printDocument with the offset in effect.
 */
export function calibrationDocument(
  paper: Pick<Template, 'paperWidth' | 'paperHeight'>,
  offset: { x: number; y: number },
  fontFamily: string,
): string {
  const sheet = { ...paper, background: '' } as Template
  const root = document.createElement('div')
  const page = root.appendChild(document.createElement('div'))
  page.className = 'cert-page'
  for (const [k, v] of Object.entries(certPageStyle(sheet))) page.style.setProperty(kebab(k), v)
  for (const mark of calibrationMarks(sheet.paperWidth, sheet.paperHeight, offset)) {
    const el = page.appendChild(document.createElement('div'))
    el.className = mark.kind
    for (const [k, v] of Object.entries(mark.style)) el.style.setProperty(kebab(k), v)
    if (mark.text) el.textContent = mark.text
  }
  return printDocument(root, { title: '打印校准页', pageSizeRule: pageSizeRule(sheet), fontFamily, offset })
}

function kebab(k: string): string {
  return k.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase())
}
