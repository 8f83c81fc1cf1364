// What each field shows for a record, what the editor gets as sample data,
// and which records a print range covers.
import type { ExcelData, TemplateField } from '../../api/types'
import { colIndex, type FieldMapping } from './matching'
import { kindOf } from '../../certificate/kinds'
import { compilePattern, type ExtraValues } from '../../certificate/pattern'

/** The cell when it holds text, else the field's fixed content. */
export function cellOrContent(row: readonly string[] | undefined, col: number, content: string): string {
  const cell = col >= 0 && row ? row[col] : undefined
  return cell ? cell : (content ?? '')
}

export function fieldContent(
  field: TemplateField,
  rowIndex: number,
  rows: readonly (readonly string[])[],
  mapping: FieldMapping,
): string {
  return cellOrContent(rows[rowIndex], colIndex(mapping, field), field.content)
}

/** How a field's value is found in a record, made once per field and job. */
export type ValueSource = (row: readonly string[] | undefined, extra?: ExtraValues) => string

/**
 * A field of a pattern kind (a code, a picture) fills its pattern from the
 * whole record by column name; any other shows its matched cell, else its content.
 */
export function valueSource(field: TemplateField, mapping: FieldMapping, headers: readonly string[]): ValueSource {
  if (kindOf(field).pattern) return compilePattern(field.content ?? '', headers)
  const col = colIndex(mapping, field)
  const content = field.content
  return (row) => cellOrContent(row, col, content)
}

/**
 * The record's own values by field id, for the editor's preview; empty cells
 * are left out. With the header, the record's cells also go in by column
 * name in braces (`{姓名}`: no field's id), so that the editor fills a
 * pattern live as it is typed (see sampleColumns).
 */
export function buildSampleData(
  fields: readonly TemplateField[] | null | undefined,
  rows: readonly (readonly string[])[],
  rowIndex: number,
  mapping: FieldMapping,
  headers?: readonly string[],
): Record<string, string> {
  const sample: Record<string, string> = {}
  const row = rows[rowIndex]
  if (!fields || !row) return sample
  for (const f of fields) {
    const col = colIndex(mapping, f)
    const cell = col >= 0 ? row[col] : undefined
    if (cell) sample[f.id] = cell
  }
  headers?.forEach((h, i) => {
    if (h !== '' && !(`{${h}}` in sample)) sample[`{${h}}`] = row[i] ?? ''
  })
  return sample
}

export function sampleSource(data: ExcelData | null | undefined, rowIndex: number): string {
  if (!data || data.rows.length === 0) return ''
  return `第 ${rowIndex + 1} 行`
}

/** A range box's value as a bound; an emptied box counts as 0. */
function bound(v: number | string | null | undefined): number {
  const n = typeof v === 'number' ? v : Number(v === '' || v == null ? 0 : v)
  // Fractions would name no record; whole records only.
  return Number.isFinite(n) ? Math.trunc(n) : 0
}

/** 0-based indices of the records from `rangeFrom` to `rangeTo` (1-based, either order), clamped to the table. */
export function printList(total: number, rangeFrom: number | string, rangeTo: number | string): number[] {
  if (total <= 0) return []
  const from = Math.max(1, Math.min(total, bound(rangeFrom)))
  const to = Math.max(1, Math.min(total, bound(rangeTo)))
  const lo = Math.min(from, to)
  const hi = Math.max(from, to)
  const list = new Array<number>(hi - lo + 1)
  for (let i = 0; i < list.length; i++) list[i] = lo - 1 + i
  return list
}
