// The table as the certificates show it: a field with a value format (or the
// name alignment) reads a column of its own, made from its mapped column's
// cells, so that the preview, the print, the PDF and the check before
// printing all draw the formatted text through the one mapping they know.
import type { ExcelData, TemplateField } from '../../api/types'
import { formatCell, hasFormat } from '../../certificate/format'
import { colIndex, type FieldMapping } from './matching'

export interface ShownTable {
  rows: readonly (readonly string[])[]
  mapping: FieldMapping
  /** Field id → 0-based rows whose cell the field's format could not read. */
  unparsed: ReadonlyMap<string, ReadonlySet<number>>
}

/** The stored values of the reply, by row × width + column. */
export function valueIndex(data: ExcelData): Map<number, number> {
  const index = new Map<number, number>()
  const v = data.values ?? []
  const width = data.headers.length
  for (let i = 0; i + 2 < v.length; i += 3) index.set(v[i] * width + v[i + 1], v[i + 2])
  return index
}

export function shownTable(
  data: ExcelData | null,
  fields: readonly TemplateField[],
  mapping: FieldMapping,
  values: ReadonlyMap<number, number> = data ? valueIndex(data) : new Map(),
): ShownTable {
  const rows = data?.rows ?? []
  const formatted = fields.filter((f) => hasFormat(f) && colIndex(mapping, f) >= 0)
  if (!data || formatted.length === 0) return { rows, mapping, unparsed: new Map() }
  const width = data.headers.length
  // One made column for each column and format that fields share.
  const made = new Map<string, { cells: string[]; bad: Set<number>; at: number }>()
  const shownMapping: FieldMapping = { ...mapping }
  const unparsed = new Map<string, ReadonlySet<number>>()
  for (const f of formatted) {
    const col = colIndex(mapping, f)
    const key = `${col}\u0000${f.format ?? ''}\u0000${f.nameAlign ? 1 : 0}`
    let m = made.get(key)
    if (!m) {
      // The column right after the workbook's own is the certificate number's.
      m = { cells: new Array<string>(rows.length), bad: new Set(), at: width + 1 + made.size }
      for (let r = 0; r < rows.length; r++) {
        const out = formatCell(rows[r][col] ?? '', values.get(r * width + col), f, data.date1904)
        m.cells[r] = out.text
        if (!out.ok) m.bad.add(r)
      }
      made.set(key, m)
    }
    shownMapping[f.id] = m.at
    if (m.bad.size > 0) unparsed.set(f.id, m.bad)
  }
  const columns = [...made.values()]
  const shownRows = rows.map((row, r) => {
    const out = row.slice()
    // No holes before the made columns: short rows and the number's column read as empty.
    for (let c = out.length; c <= width; c++) out.push('')
    for (const m of columns) out[m.at] = m.cells[r]
    return out
  })
  return { rows: shownRows, mapping: shownMapping, unparsed }
}
