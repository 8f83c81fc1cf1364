// What the check before printing looks for in a print range: rows that are
// blank, mapped cells that are empty, fields left unmatched that would print
// their sample text, text wider than its field, and text that reaches beyond
// the paper. Each finding counts the certificates it touches and names the
// first few records.
import type { Template, TemplateField } from '../../api/types'
import { colIndex, type FieldMapping } from './matching'
import { cellOrContent } from './records'
import type { FieldFindings } from '../../certificate/fieldKind'
import { kindOf } from '../../certificate/kinds'
import type { TextMeasurer } from '../../certificate/textWidth'

export type FindingKind = 'blankRows' | 'unmatched' | 'emptyCells' | 'overflow' | 'offPaper' | 'confirmed'

export interface Finding {
  kind: FindingKind
  /** The field concerned; absent for blank rows. */
  field?: TemplateField
  /** Certificates of the range that it touches. */
  count: number
  /** The first few of them, as record numbers (1-based rows of the table). */
  records: number[]
}

/** How many record numbers a finding names. */
export const NAMED_RECORDS = 5

export interface PreflightJob {
  template: Template
  rows: readonly (readonly string[])[]
  mapping: FieldMapping
  /** 0-based row indices of the range, ascending. */
  list: readonly number[]
  measurer: TextMeasurer
  /** The font family the print area gives fields that have none of their own. */
  inheritedFont: string
}

export function isBlankRow(row: readonly string[] | undefined): boolean {
  if (!row) return true
  for (const cell of row) if (cell !== '') return false
  return true
}

/** The range without its blank rows. */
export function withoutBlankRows(list: readonly number[], rows: readonly (readonly string[])[]): number[] {
  return list.filter((i) => !isBlankRow(rows[i]))
}

class Tally {
  count = 0
  records: number[] = []
  add(record: number) {
    this.count++
    if (this.records.length < NAMED_RECORDS) this.records.push(record)
  }
}

interface FieldCheck {
  field: TemplateField
  col: number
  /** The field kind's own check of a record's value. */
  check: (value: string) => FieldFindings
  empty: Tally
  overflow: Tally
  offPaper: Tally
}

/**
 * The check, one record at a time, so that a long range can be checked in
 * slices: visit(pos) for each position of the list, then findings().
 */
export class PreflightCheck {
  private readonly blank = new Tally()
  private readonly fields: FieldCheck[]

  constructor(private readonly job: PreflightJob) {
    const paper = { width: Number(job.template.paperWidth) || 0, height: Number(job.template.paperHeight) || 0 }
    const ctx = { measurer: job.measurer, inheritedFont: job.inheritedFont, paper }
    this.fields = (job.template.fields ?? []).map((field) => ({
      field,
      col: colIndex(job.mapping, field),
      check: kindOf(field).checker(field, ctx),
      empty: new Tally(),
      overflow: new Tally(),
      offPaper: new Tally(),
    }))
  }

  visit(pos: number): void {
    const index = this.job.list[pos]
    const row = this.job.rows[index]
    const record = index + 1
    // A blank row is one finding of its own, not one per field.
    if (isBlankRow(row)) {
      this.blank.add(record)
      return
    }
    for (const c of this.fields) {
      if (c.col >= 0 && !row?.[c.col]) c.empty.add(record)
      const text = cellOrContent(row, c.col, c.field.content)
      if (text === '') continue
      const found = c.check(text)
      if (found.overflow) c.overflow.add(record)
      if (found.offPaper) c.offPaper.add(record)
    }
  }

  findings(): Finding[] {
    const out: Finding[] = []
    const tally = (kind: FindingKind, t: Tally, field?: TemplateField) => {
      if (t.count > 0) out.push({ kind, field, count: t.count, records: t.records })
    }
    tally('blankRows', this.blank)
    const printed = this.job.list.length - this.blank.count
    for (const c of this.fields) {
      if (c.col < 0 && c.field.content && printed > 0)
        out.push({ kind: 'unmatched', field: c.field, count: printed, records: [] })
    }
    for (const c of this.fields) tally('emptyCells', c.empty, c.field)
    for (const c of this.fields) tally('overflow', c.overflow, c.field)
    for (const c of this.fields) tally('offPaper', c.offPaper, c.field)
    return out
  }
}

/** The check of a whole range at once (tests; the page runs it in slices). */
export function preflight(job: PreflightJob): Finding[] {
  const check = new PreflightCheck(job)
  for (let pos = 0; pos < job.list.length; pos++) check.visit(pos)
  return check.findings()
}
