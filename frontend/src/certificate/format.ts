// A field's value format: what a certificate prints of a mapped cell when it
// must not read as the spreadsheet shows it (a date 2026/5/1 that must read
// 2026年5月1日, a race time the sheet rounds). A format works on the cell's
// value: the number a workbook stores (dates as serial numbers, times as
// fractions of a day), or, for text (CSV cells, text cells), the number, date
// or time the text spells.

/** The formats a field may take, by the code kept in the template; '' keeps the cell as shown. */
export const VALUE_FORMATS = [
  { group: '日期', code: 'yyyy年m月d日', label: '2026年5月1日' },
  { group: '日期', code: 'yyyy-mm-dd', label: '2026-05-01' },
  { group: '日期', code: 'yyyy/m/d', label: '2026/5/1' },
  { group: '日期', code: 'm月d日', label: '5月1日' },
  { group: '时间、成绩', code: 'h:mm:ss', label: 'h:mm:ss' },
  { group: '时间、成绩', code: 'mm:ss', label: 'mm:ss' },
  { group: '时间、成绩', code: 'mm:ss.0', label: 'mm:ss.0' },
  { group: '时间、成绩', code: 'mm:ss.00', label: 'mm:ss.00' },
  { group: '时间、成绩', code: 'h:mm:ss.000', label: 'h:mm:ss.000' },
  { group: '数字', code: '0', label: '0' },
  { group: '数字', code: '0.0', label: '0.0' },
  { group: '数字', code: '0.00', label: '0.00' },
  { group: '数字', code: '#,##0', label: '#,##0' },
  { group: '名次', code: '第1名', label: '第1名' },
] as const

export type ValueFormat = (typeof VALUE_FORMATS)[number]['code']

/** What a field asks of its mapped cell; absent members keep the cell as it is. */
export interface FieldFormat {
  format?: string
  nameAlign?: boolean
}

export function hasFormat(f: FieldFormat): boolean {
  return !!f.format || !!f.nameAlign
}

const IDEOGRAPHIC_SPACE = '\u3000'
const twoHan = /^\p{Script=Han}{2}$/u

/** A two-character Chinese name at the width of three (张三 → 张\u3000三), as certificates print names. */
export function alignName(text: string): string {
  return twoHan.test(text) ? text[0] + IDEOGRAPHIC_SPACE + text[1] : text
}

/** A number as text spells it: 1234.5, -3, 1,234.50, 1.5e3; undefined for anything else. */
export function parseNumber(text: string): number | undefined {
  const t = text.trim()
  if (!/^[+-]?(\d{1,3}(,\d{3})+|\d+)?(\.\d+)?([eE][+-]?\d+)?$/.test(t) || !/\d/.test(t)) return undefined
  const n = Number(t.replace(/,/g, ''))
  return Number.isFinite(n) ? n : undefined
}

const DAY_MS = 86_400_000

/** Days since 1970-01-01 (UTC) of a calendar date; undefined when there is no such date. */
function civilDays(y: number, m: number, d: number): number | undefined {
  if (m < 1 || m > 12 || d < 1 || d > 31) return undefined
  const t = Date.UTC(y, m - 1, d)
  const back = new Date(t)
  if (back.getUTCFullYear() !== y || back.getUTCMonth() !== m - 1 || back.getUTCDate() !== d) return undefined
  return t / DAY_MS
}

// 1899-12-30 and 1904-01-01 as days since 1970-01-01.
const EPOCH_1900 = -25569
const EPOCH_1904 = -24107

/**
 * The serial number of a date written as text: 2026/5/1, 2026-05-01,
 * 2026.5.1, 2026年5月1日, with a time of day after it or not.
 */
function parseDateText(text: string, date1904: boolean): number | undefined {
  const m = /^(\d{4})\s*(?:[-/.]|年)\s*(\d{1,2})\s*(?:[-/.]|月)\s*(\d{1,2})\s*日?(?:[T\s]+(.+))?$/.exec(text.trim())
  if (!m) return undefined
  const days = civilDays(Number(m[1]), Number(m[2]), Number(m[3]))
  if (days === undefined) return undefined
  let fraction = 0
  if (m[4] !== undefined) {
    const t = parseTimeText(m[4].replace(/Z$/, ''))
    if (t === undefined || t < 0 || t >= 1) return undefined
    fraction = t
  }
  return serialOfDays(days, date1904) + fraction
}

/** A spreadsheet's serial number of a day (days since 1970-01-01). */
function serialOfDays(days: number, date1904: boolean): number {
  if (date1904) return days - EPOCH_1904
  const serial = days - EPOCH_1900
  // The 1900 system counts a 29 February 1900 that never was: days before
  // 1 March 1900 are one lower.
  return serial < 61 ? serial - 1 : serial
}

/** The calendar date of a serial number, or undefined when it names none (before the system's first day). */
export function dateOfSerial(serial: number, date1904: boolean): { y: number; m: number; d: number } | undefined {
  const whole = Math.floor(serial + 1e-9)
  if (date1904 ? whole < 0 : whole < 1) return undefined
  // The day that spreadsheets show for serial 60 of the 1900 system.
  if (!date1904 && whole === 60) return { y: 1900, m: 2, d: 29 }
  const days = date1904 ? whole + EPOCH_1904 : whole + EPOCH_1900 + (whole < 60 ? 1 : 0)
  const dt = new Date(days * DAY_MS)
  if (Number.isNaN(dt.getTime())) return undefined
  return { y: dt.getUTCFullYear(), m: dt.getUTCMonth() + 1, d: dt.getUTCDate() }
}

/** A time written as text, in days: 1:02:03.4, 62:03.45, -0:45, 25:00:00. */
function parseTimeText(text: string): number | undefined {
  const m = /^([+-]?)(\d+):(\d{1,2})(?::(\d{1,2}))?(?:[.,](\d+))?$/.exec(text.trim())
  if (!m) return undefined
  const [, sign, a, b, c, frac] = m
  const [h, min, s] = c !== undefined ? [Number(a), Number(b), Number(c)] : [0, Number(a), Number(b)]
  if ((c !== undefined && min >= 60) || s >= 60) return undefined
  const seconds = h * 3600 + min * 60 + s + (frac ? Number(`0.${frac}`) : 0)
  return ((sign === '-' ? -1 : 1) * seconds) / 86400
}

/** Half away from zero at `digits` decimals, after the 15 significant digits a spreadsheet keeps. */
function roundTo(v: number, digits: number): number {
  const a = Number(Math.abs(v).toPrecision(15))
  const r = Number(`${Math.round(Number(`${a}e${digits}`))}e-${digits}`)
  return v < 0 ? -r : r
}

function pad(n: number, width: number): string {
  return String(n).padStart(width, '0')
}

function formatDate(serial: number, code: string, date1904: boolean): string | undefined {
  const d = dateOfSerial(serial, date1904)
  if (!d) return undefined
  switch (code) {
    case 'yyyy年m月d日':
      return `${d.y}年${d.m}月${d.d}日`
    case 'yyyy-mm-dd':
      return `${d.y}-${pad(d.m, 2)}-${pad(d.d, 2)}`
    case 'yyyy/m/d':
      return `${d.y}/${d.m}/${d.d}`
    default:
      return `${d.m}月${d.d}日`
  }
}

/**
 * A duration in days as a race time. The first unit counts on past its
 * clock's end (25:00:00, 62:03), as a time over 24 hours or an hour needs;
 * a negative time keeps its sign.
 */
function formatTime(days: number, code: string): string {
  const decimals = code.includes('.') ? code.length - code.indexOf('.') - 1 : 0
  const unit = 10 ** decimals
  const total = Math.round(Number((Math.abs(days) * 86400 * unit).toPrecision(15)))
  const sign = days < 0 && total > 0 ? '-' : ''
  const whole = Math.floor(total / unit)
  const frac = decimals > 0 ? '.' + pad(total % unit, decimals) : ''
  const s = whole % 60
  if (code.startsWith('h:')) {
    const h = Math.floor(whole / 3600)
    const m = Math.floor(whole / 60) % 60
    return `${sign}${h}:${pad(m, 2)}:${pad(s, 2)}${frac}`
  }
  return `${sign}${pad(Math.floor(whole / 60), 2)}:${pad(s, 2)}${frac}`
}

function formatNumber(v: number, code: string): string {
  switch (code) {
    case '0':
      return String(roundTo(v, 0) || 0)
    case '0.0':
      return roundTo(v, 1).toFixed(1)
    case '0.00':
      return roundTo(v, 2).toFixed(2)
    default: {
      const r = roundTo(v, 0) || 0
      return (r < 0 ? '-' : '') + String(Math.abs(r)).replace(/\B(?=(\d{3})+(?!\d))/g, ',')
    }
  }
}

export interface Formatted {
  text: string
  /** False when the cell held something the format could not read; text is then the cell as shown. */
  ok: boolean
}

function isDate(code: string) {
  return code.includes('d')
}
function isTime(code: string) {
  return code.includes(':')
}

/**
 * A cell's text as the format writes it. `value` is the number the workbook
 * stores for the cell, when it differs from what its text says.
 */
export function formatValue(text: string, value: number | undefined, code: string, date1904 = false): Formatted {
  if (text === '' && value === undefined) return { text, ok: true }
  let v = value
  if (v === undefined) {
    v = parseNumber(text)
    if (v === undefined && isDate(code)) v = parseDateText(text, date1904)
    if (v === undefined && isTime(code)) v = parseTimeText(text)
  }
  if (v === undefined) return { text, ok: false }
  let out: string | undefined
  if (isDate(code)) out = formatDate(v, code, date1904)
  else if (isTime(code)) out = formatTime(v, code)
  else if (code === '第1名') out = Number.isInteger(v) && v > 0 ? `第${v}名` : undefined
  else out = formatNumber(v, code)
  return out === undefined ? { text, ok: false } : { text: out, ok: true }
}

/** What a field prints of its cell: the format, then the name's alignment. */
export function formatCell(text: string, value: number | undefined, field: FieldFormat, date1904 = false): Formatted {
  const f: Formatted = field.format ? formatValue(text, value, field.format, date1904) : { text, ok: true }
  return field.nameAlign ? { text: alignName(f.text), ok: f.ok } : f
}
