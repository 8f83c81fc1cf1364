// Record numbers and the spreadsheet's own row numbers. Record n is the n-th
// row under the header row, so an operator looking for it in Excel finds it
// at row headerRow + n. Every place that names a record's row asks here.
import type { ExcelData } from '../../api/types'

/** The sheet row (1-based) of the table's header: the first row unless the import says otherwise. */
export function headerRowOf(data: ExcelData | null | undefined): number {
  const chosen = (data as { headerRow?: unknown } | null | undefined)?.headerRow
  return typeof chosen === 'number' && Number.isInteger(chosen) && chosen >= 1 ? chosen : 1
}

/** The sheet row (1-based) of record `record` (1-based). */
export function sheetRowOf(record: number, headerRow: number): number {
  return record + headerRow
}

/** "第 18 条（表格第 19 行）". */
export function recordLabel(record: number, headerRow: number): string {
  return `第 ${record} 条（表格第 ${sheetRowOf(record, headerRow)} 行）`
}
