// Which workbook column feeds which template field. Matching is by name, so a
// workbook exported from a template's header row maps every field exactly.
import type { TemplateField } from '../../api/types'

/** Field id → 0-based column index; -1 marks a field unmatched by hand. */
export type FieldMapping = Record<string, number>

/** The header's column for a field name: exact first, then the leftmost containment either way. */
export function matchColumn(name: string, headers: readonly string[]): number {
  const exact = headers.indexOf(name)
  if (exact >= 0 || name === '') return exact
  return headers.findIndex((h) => h !== '' && (h.includes(name) || name.includes(h)))
}

/** A fresh mapping for `fields` against `headers`; fields that find no column get no entry. */
export function autoMatch(fields: readonly TemplateField[], headers: readonly string[]): FieldMapping {
  const mapping: FieldMapping = {}
  for (const f of fields) {
    const col = matchColumn(f.name ?? '', headers)
    if (col >= 0) mapping[f.id] = col
  }
  return mapping
}

export function colIndex(mapping: FieldMapping, field: TemplateField): number {
  const col = mapping[field.id]
  return typeof col === 'number' ? col : -1
}

/** Text of a column in the matching drop-down; empty headers are named by position. */
export function columnLabel(header: string, index: number): string {
  return header !== '' ? header : `第 ${index + 1} 列`
}
