// What the banner says after an import: the file and its records, for a text
// file how it was read (so that an operator who sees garbled headers knows
// which encoding or delimiter was taken), and which of the choices kept from
// the template's last import were applied.
import type { ExcelData } from '../../api/types'

export const DELIMITERS: readonly { value: string; name: string }[] = [
  { value: ',', name: '逗号' },
  { value: ';', name: '分号' },
  { value: '\t', name: '制表符' },
  { value: '|', name: '竖线' },
]

/** The encodings a text file can be read again with, as the host names them. */
export const ENCODINGS = ['UTF-8', 'GB18030', 'UTF-16 LE', 'UTF-16 BE'] as const

export function delimiterName(d: string): string {
  return DELIMITERS.find((x) => x.value === d)?.name ?? d
}

/** The banner's offer, after how a text file was read: the choices beside the file name read it again. */
export const READ_AGAIN_HINT = '，如有乱码或各列挤在一起，可在上方换「编码」或「分隔符」重新读取'

export function importedNote(data: ExcelData): string {
  const base = `已导入「${data.fileName}」，共 ${data.rows.length} 条记录`
  if (!data.textFile) return base
  const how = `（已按 ${data.textFile.encoding} 读取，分隔符：${delimiterName(data.textFile.delimiter)}）`
  return `${base}${how}${READ_AGAIN_HINT}`
}

export interface AppliedChoices {
  headerRow?: number
  sheet?: string
  encoding?: string
  delimiter?: string
  /** Fields matched by hand last time whose column the file has. */
  columns: number
}

/** "；已应用上次的设置：…", or '' when nothing was applied. */
export function appliedNote(a: AppliedChoices): string {
  const parts: string[] = []
  if (a.sheet) parts.push(`工作表「${a.sheet}」`)
  if (a.headerRow) parts.push(`标题行第 ${a.headerRow} 行`)
  if (a.encoding) parts.push(`编码 ${a.encoding}`)
  if (a.delimiter) parts.push(`分隔符：${delimiterName(a.delimiter)}`)
  if (a.columns > 0) parts.push(`${a.columns} 个字段的匹配`)
  return parts.length > 0 ? `；已应用上次的设置：${parts.join('、')}` : ''
}
