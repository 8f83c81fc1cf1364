// The calibration sheet: what the operator reads to find how far a printer
// shifts its output and how much it stretches it. Millimetre rulers along
// the top and left edges and a crosshair 20 mm in from each corner (for a
// ruler), a vernier on each axis (read without one: fold the sheet in half,
// edge on edge, and hold it to the light), a 100 mm line on each axis for the
// scale, and the profile in effect in words. It goes through the same print
// path as certificates, the printer's profile applied, so a correct profile
// puts every crosshair exactly 20 mm from both edges and reads 0 on both
// verniers.
import type { CalibrationProfile, Template } from '../../api/types'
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
export function calibrationMarks(
  width: number,
  height: number,
  offset: { x: number; y: number },
  profile?: CalibrationProfile,
): Mark[] {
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
  marks.push(...vernierMarks('x', width, height), ...vernierMarks('y', width, height))
  marks.push(...lineMarks(width, height))
  const centre = (top: number, size: string, text: string): Mark => ({
    kind: 'cal-text',
    style: at(0, top, { width: '100%', textAlign: 'center', fontSize: size }),
    text,
  })
  // Below the verniers, which stand about the sheet's middle lines.
  const top = height * 0.68
  const p = profile ?? { printer: '', offsetX: offset.x, offsetY: offset.y, scaleX: 100, scaleY: 100 }
  marks.push(centre(top, '14pt', '打印校准页'))
  marks.push(centre(top + 8, '11pt', offsetWords(offset)))
  marks.push(centre(top + 14, '9pt', profileWords(p)))
  marks.push(centre(top + 19, '9pt', '游标：左右对折读横向、上下对折读纵向（纸边对齐，对着光看）；'))
  marks.push(centre(top + 23.5, '9pt', '读数 = 游标 0 线前的主刻度数 + 对齐的游标线号 × 0.1 mm，填入「校准页读数」；'))
  marks.push(centre(top + 28, '9pt', `量出两条 ${lineLengths(width, height).x} mm 线的实际长度，填入「实长」；`))
  marks.push(centre(top + 32.5, '9pt', `或用尺：十字中心到相邻两条纸边应各为 ${inset} mm，`))
  marks.push(centre(top + 37, '9pt', '量出的距离比 20 mm 多多少，就把该方向的偏移减去多少，少则加上。'))
  return marks
}

/** "校准：HP LaserJet，缩放 X 100.2%，Y 99.8%"; the default profile is "默认". */
export function profileWords(p: CalibrationProfile): string {
  return `校准：${profileName(p)}，缩放 X ${percent(p.scaleX)}，Y ${percent(p.scaleY)}`
}

/** The profile as the progress line and the print record name it. */
export function profileName(p: Pick<CalibrationProfile, 'printer'>): string {
  return p.printer === '' ? '默认' : p.printer
}

function percent(v: number): string {
  return `${(Math.round(v * 10) / 10).toFixed(1)}%`
}

// ---- Verniers, read with the sheet folded in half, edge on edge, against the
// light: the crease is the paper's middle line whatever the printer did, so
// the half folded over carries the vernier onto the main scale of the other
// half by twice the content's shift there. The main scale's marks are 1 mm
// apart and numbered in half millimetres (the fold doubles the shift); the
// vernier's are 0.8 mm apart, so the one that meets a main mark gives the
// tenths. What is read is how far the content must still move (right, down).

/** The vernier's geometry, mm. */
export const VERNIER = {
  /** From the middle line to the main scale's zero, and to the vernier's on the other side. */
  gap: 14,
  mainPitch: 1,
  vernierPitch: 0.8,
  /** Main marks on either side of its zero. */
  mainMarks: 12,
  /** Vernier marks after its zero. */
  vernierMarks: 5,
  /** Where the band runs across the other axis, as a share of the paper. */
  band: 0.3,
  /** Marks reach this far from the line where the two scales meet. */
  mark: 4,
} as const

/** A main mark's number: the reading in mm at that mark, half its distance from the zero. */
function mainLabel(j: number): string {
  const v = j / 2
  return v === 0 ? '0' : `${v > 0 ? '+' : '−'}${Math.abs(v)}`
}

/**
 * The vernier for `axis` ('x': fold left onto right, 'y': top onto bottom).
 * Positions are the marks' centre lines.
 */
export function vernierMarks(axis: 'x' | 'y', width: number, height: number): Mark[] {
  const along = axis === 'x' ? width : height
  const across = axis === 'x' ? height : width
  const middle = along / 2
  const meet = Math.round(across * VERNIER.band)
  const marks: Mark[] = []
  // A mark across the band: from `from` to `to` on the other axis, at `pos`.
  const line = (kind: string, pos: number, from: number, to: number): Mark => {
    const lo = Math.min(from, to)
    const len = Math.abs(to - from)
    return axis === 'x'
      ? { kind, style: at(pos - 0.1, lo, { width: '0', height: mm(len), borderLeft: LINE }) }
      : { kind, style: at(lo, pos - 0.1, { width: mm(len), height: '0', borderTop: LINE }) }
  }
  const label = (pos: number, off: number, text: string, mirrored: boolean): Mark => {
    const flip: StyleMap = mirrored ? { transform: axis === 'x' ? 'scaleX(-1)' : 'scaleY(-1)' } : {}
    const style =
      axis === 'x'
        ? at(pos - 3, meet + off, { width: '6mm', textAlign: 'center', fontSize: '6pt', ...flip })
        : at(meet + off, pos - 1.2, { width: '6mm', textAlign: 'center', fontSize: '6pt', ...flip })
    return { kind: 'cal-vernier-label', style, text }
  }
  const zero = middle + VERNIER.gap
  for (let j = -VERNIER.mainMarks; j <= VERNIER.mainMarks; j++) {
    const pos = zero + j * VERNIER.mainPitch
    const whole = j % 2 === 0
    marks.push(line('cal-vernier-main', pos, meet, meet + (whole ? VERNIER.mark + 1 : VERNIER.mark)))
    if (whole) marks.push(label(pos, VERNIER.mark + 1.5, mainLabel(j), false))
  }
  // The vernier on the other half, mirrored: folded over, it reads forwards.
  for (let n = 0; n <= VERNIER.vernierMarks; n++) {
    const pos = middle - VERNIER.gap - n * VERNIER.vernierPitch
    marks.push(line('cal-vernier', pos, meet, meet - (n === 0 ? VERNIER.mark + 1 : VERNIER.mark)))
    marks.push(label(pos, -(VERNIER.mark + 4.5), String(n), true))
  }
  const name = axis === 'x' ? '横向游标（左右对折）' : '纵向游标（上下对折）'
  const caption =
    axis === 'x'
      ? at(zero - 12, meet + VERNIER.mark + 5, { fontSize: '6pt', whiteSpace: 'nowrap' })
      : at(meet + 6, zero + VERNIER.mainMarks + 1.5, { fontSize: '6pt', whiteSpace: 'nowrap' })
  marks.push({ kind: 'cal-text', style: caption, text: name })
  return marks
}

/**
 * The reading of a vernier from where its marks are with the sheet folded:
 * `main` the main marks' positions from its first (−12) to its last, and
 * `vernier` the vernier marks' from its zero on, both along the same
 * direction. Gives mm, to 0.1; null when no vernier mark meets a main mark
 * within 0.15 mm (off the scale).
 */
export function readVernier(main: readonly number[], vernier: readonly number[]): number | null {
  let best: { j: number; n: number; miss: number } | null = null
  vernier.forEach((v, n) => {
    main.forEach((m, i) => {
      const miss = Math.abs(v - m)
      if (!best || miss < best.miss) best = { j: i - VERNIER.mainMarks, n, miss }
    })
  })
  const found = best as { j: number; n: number; miss: number } | null
  if (!found || found.miss > 0.15) return null
  // The vernier's zero stands (j − 0.8 n) main pitches from the main zero:
  // twice the reading, the fold doubling it.
  const r = Math.round(((found.j * VERNIER.mainPitch - found.n * VERNIER.vernierPitch) / 2) * 10) / 10
  return r === 0 ? 0 : r
}

/** The lengths of the scale lines: 100 mm where the paper has room, shorter on small paper. */
export function lineLengths(width: number, height: number): { x: number; y: number } {
  const fit = (along: number) => Math.max(20, Math.min(100, Math.floor((along - 40) / 10) * 10))
  return { x: fit(width), y: fit(height) }
}

// A line of the scale's length on each axis, with a stop at each end.
function lineMarks(width: number, height: number): Mark[] {
  const len = lineLengths(width, height)
  const y = Math.round(height * VERNIER.band) + 16
  const x = width - 30
  const left = (width - len.x) / 2
  const top = (height - len.y) / 2
  const marks: Mark[] = [
    { kind: 'cal-line', style: at(left, y - 0.1, { width: mm(len.x), height: '0', borderTop: LINE }) },
    { kind: 'cal-line', style: at(x - 0.1, top, { width: '0', height: mm(len.y), borderLeft: LINE }) },
  ]
  for (const end of [left, left + len.x])
    marks.push({ kind: 'cal-line', style: at(end - 0.1, y - 2, { width: '0', height: '4mm', borderLeft: LINE }) })
  for (const end of [top, top + len.y])
    marks.push({ kind: 'cal-line', style: at(x - 2, end - 0.1, { width: '4mm', height: '0', borderTop: LINE }) })
  marks.push({
    kind: 'cal-text',
    style: at(left + len.x / 2 - 10, y - 3.5, { width: '20mm', textAlign: 'center', fontSize: '6pt' }),
    text: `${len.x} mm`,
  })
  marks.push({
    kind: 'cal-text',
    style: at(x + 1.5, top + len.y / 2 - 1.2, { fontSize: '6pt', whiteSpace: 'nowrap' }),
    text: `${len.y} mm`,
  })
  return marks
}

/** What the operator typed from the sheet: the verniers' readings, and the lines' lengths as measured (null: not measured). */
export interface SheetReading {
  x: number
  y: number
  lineX: number | null
  lineY: number | null
}

/**
 * The profile that meets the stock, from `p` (what the sheet was printed
 * with) and what was read off the sheet. Per axis: the line gives how much
 * the printed sheet is stretched as a whole (its measured over its printed
 * length), the vernier how far it is moved at the paper's middle line; the
 * profile then takes the printer's own stretch and shift out. An error text
 * when the result falls outside what a profile holds.
 */
export function correctedProfile(
  p: CalibrationProfile,
  reading: SheetReading,
  paper: { width: number; height: number },
): CalibrationProfile | string {
  const len = lineLengths(paper.width, paper.height)
  const axis = (offset: number, scale: number, read: number, line: number | null, nominal: number, along: number) => {
    const stretch = line === null ? 1 : line / nominal // the whole path's, profile included
    const shift = -read - (stretch - 1) * (along / 2) // where the sheet's corner went
    const s = scale / 100
    return { offset: offset - (shift * s) / stretch, scale: scale / stretch }
  }
  const x = axis(p.offsetX, p.scaleX, reading.x, reading.lineX, len.x, paper.width)
  const y = axis(p.offsetY, p.scaleY, reading.y, reading.lineY, len.y, paper.height)
  const tenth = (v: number) => {
    const r = Math.round(v * 10) / 10
    return r === 0 ? 0 : r
  }
  const next = {
    printer: p.printer,
    offsetX: tenth(x.offset),
    offsetY: tenth(y.offset),
    scaleX: tenth(x.scale),
    scaleY: tenth(y.scale),
  }
  if (Math.abs(next.offsetX) > MAX_OFFSET_MM || Math.abs(next.offsetY) > MAX_OFFSET_MM)
    return '按读数算出的偏移超出 −20 到 20 毫米，请检查读数'
  if ([next.scaleX, next.scaleY].some((v) => v < MIN_SCALE || v > MAX_SCALE))
    return '按实长算出的缩放超出 98.0% 到 102.0%，请检查量得的长度'
  return next
}

/** The largest offset either way, mm. */
export const MAX_OFFSET_MM = 20
/** The scale's range, percent. */
export const MIN_SCALE = 98
export const MAX_SCALE = 102

/** A scale box's value as stored: 98..102 % at 0.1 %; anything else gives `fallback`. */
export function clampScale(v: number | '' | null | undefined, fallback: number): number {
  if (typeof v !== 'number' || !Number.isFinite(v)) return fallback
  return Math.round(Math.min(MAX_SCALE, Math.max(MIN_SCALE, v)) * 10) / 10
}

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
  profile: CalibrationProfile,
  fontFamily: string,
): string {
  const offset = { x: profile.offsetX, y: profile.offsetY }
  const sheet = { ...paper, background: '' } as Template
  const root = document.createElement('div')
  const page = root.appendChild(document.createElement('div'))
  page.className = 'cert-page'
  for (const [k, v] of Object.entries(certPageStyle(sheet))) page.style.setProperty(kebab(k), v)
  for (const mark of calibrationMarks(sheet.paperWidth, sheet.paperHeight, offset, profile)) {
    const el = page.appendChild(document.createElement('div'))
    el.className = mark.kind
    for (const [k, v] of Object.entries(mark.style)) el.style.setProperty(kebab(k), v)
    if (mark.text) el.textContent = mark.text
  }
  return printDocument(root, {
    title: '打印校准页',
    pageSizeRule: pageSizeRule(sheet),
    fontFamily,
    offset: { ...offset, scaleX: profile.scaleX, scaleY: profile.scaleY },
  })
}

function kebab(k: string): string {
  return k.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase())
}
