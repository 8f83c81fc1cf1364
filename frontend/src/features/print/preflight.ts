// What the check before printing looks for in a print range: rows that are
// blank, mapped cells that are empty, fields left unmatched that would print
// their sample text, text wider than its field, and text that reaches beyond
// the paper. Each finding counts the certificates it touches and names the
// first few records.
import type { Template, TemplateField } from '../../api/types'
import { colIndex, type FieldMapping } from './matching'
import { valueSource, type ValueSource } from './records'
import { missingNames } from '../../certificate/pattern'
import type { FieldFindings } from '../../certificate/fieldKind'
import { kindOf } from '../../certificate/kinds'
import type { TextMeasurer } from '../../certificate/textWidth'

export type FindingKind =
  'blankRows' | 'unmatched' | 'emptyCells' | 'overflow' | 'offPaper' | 'missingColumns' | 'unusable' | 'smallModules'

export interface Finding {
  kind: FindingKind
  /** The field concerned; absent for blank rows. */
  field?: TemplateField
  /** Certificates of the range that it touches. */
  count: number
  /** The first few of them, as record numbers (1-based rows of the table). */
  records: number[]
  /** Blank rows: whether the template has sample text that such a sheet would show. */
  printsSample?: boolean
  /** What the finding is about in words: the columns a pattern names that are missing, why a value cannot be drawn. */
  detail?: string
}

/** Names a pattern may use beyond the workbook's columns: values the page gives every record. */
export const EXTRA_PATTERN_NAMES: readonly string[] = ['证书编号']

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
  /** The workbook's header, which patterns name columns by. */
  headers?: readonly string[]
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
  /** The first record's detail (why it cannot be drawn). */
  detail = ''
  add(record: number, detail = '') {
    this.count++
    if (this.records.length < NAMED_RECORDS) this.records.push(record)
    if (!this.detail) this.detail = detail
  }
}

interface FieldCheck {
  field: TemplateField
  col: number
  /** The field's value in a record. */
  value: ValueSource
  /** Columns its pattern names that the workbook lacks. */
  missing: string[]
  /** The field kind's own check of a record's value. */
  check: (value: string) => FieldFindings
  empty: Tally
  overflow: Tally
  offPaper: Tally
  unusable: Tally
  small: Tally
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
    const headers = job.headers ?? []
    this.fields = (job.template.fields ?? []).map((field) => {
      const pattern = Boolean(kindOf(field).pattern)
      return {
        field,
        // A pattern kind takes no matched column: its pattern names them.
        col: pattern ? -1 : colIndex(job.mapping, field),
        value: valueSource(field, job.mapping, headers),
        missing: pattern ? missingNames(field.content ?? '', headers, EXTRA_PATTERN_NAMES) : [],
        check: kindOf(field).checker(field, ctx),
        empty: new Tally(),
        overflow: new Tally(),
        offPaper: new Tally(),
        unusable: new Tally(),
        small: new Tally(),
      }
    })
  }

  /** What the fields' kinds need of the host before the records are checked (whether pictures can be read). */
  async prepare(): Promise<void> {
    for (const c of this.fields) {
      const precheck = kindOf(c.field).precheck
      if (!precheck) continue
      const values = new Set<string>()
      for (const index of this.job.list) values.add(c.value(this.job.rows[index]))
      await precheck(c.field, [...values])
    }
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
      const text = c.value(row)
      if (text === '') continue
      const found = c.check(text)
      if (found.overflow) c.overflow.add(record)
      if (found.offPaper) c.offPaper.add(record)
      if (found.unusable) c.unusable.add(record, found.unusable)
      if (found.smallModules) c.small.add(record)
    }
  }

  findings(): Finding[] {
    const out: Finding[] = []
    const tally = (kind: FindingKind, t: Tally, field?: TemplateField) => {
      if (t.count > 0) out.push({ kind, field, count: t.count, records: t.records })
    }
    if (this.blank.count > 0) {
      const printsSample = this.fields.some((c) => !!c.field.content)
      out.push({ kind: 'blankRows', count: this.blank.count, records: this.blank.records, printsSample })
    }
    const printed = this.job.list.length - this.blank.count
    for (const c of this.fields) {
      if (c.col < 0 && c.field.content && printed > 0 && !kindOf(c.field).pattern)
        out.push({ kind: 'unmatched', field: c.field, count: printed, records: [] })
    }
    for (const c of this.fields) {
      if (c.missing.length > 0 && printed > 0)
        out.push({ kind: 'missingColumns', field: c.field, count: printed, records: [], detail: c.missing.join('、') })
    }
    for (const c of this.fields) tally('emptyCells', c.empty, c.field)
    for (const c of this.fields) tally('overflow', c.overflow, c.field)
    for (const c of this.fields) tally('offPaper', c.offPaper, c.field)
    for (const c of this.fields)
      if (c.unusable.count > 0)
        out.push({
          kind: 'unusable',
          field: c.field,
          count: c.unusable.count,
          records: c.unusable.records,
          detail: c.unusable.detail,
        })
    for (const c of this.fields) tally('smallModules', c.small, c.field)
    return out
  }
}

/** The check of a whole range at once (tests; the page runs it in slices). */
export function preflight(job: PreflightJob): Finding[] {
  const check = new PreflightCheck(job)
  for (let pos = 0; pos < job.list.length; pos++) check.visit(pos)
  return check.findings()
}
