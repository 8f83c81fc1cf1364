// What the banner says after an import: the file and its records, and for a
// text file how it was read, so that an operator who sees garbled headers
// knows which encoding or delimiter was taken.
import type { ExcelData } from '../../api/types'

const delimiterNames: Record<string, string> = { ',': '逗号', ';': '分号', '\t': '制表符', '|': '竖线' }

export function importedNote(data: ExcelData): string {
  const base = `已导入「${data.fileName}」，共 ${data.rows.length} 条记录`
  if (!data.textFile) return base
  const delimiter = delimiterNames[data.textFile.delimiter] ?? data.textFile.delimiter
  return `${base}（已按 ${data.textFile.encoding} 读取，分隔符：${delimiter}）`
}
