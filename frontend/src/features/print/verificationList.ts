// 验证清单: the records of the workbook that have certificate numbers, with
// the columns the operator chose and what each QR code of the template
// holds, as rows of a workbook the organiser can publish for checking
// certificates.
import type { Template } from '../../api/types'
import { NUMBER_NAME } from '../../certificate/numbering'

const QR_KIND = 'qrcode'

/**
 * A pattern (`https://…/verify/{证书编号}`) filled from a record: a name in
 * braces is the column of that header, else one of `extra`; `{{` and `}}` are
 * braces of their own. Stands in until the certificate model's own pattern
 * function is shared.
 */
export function fillPattern(
  pattern: string,
  headers: readonly string[],
  row: readonly string[] | undefined,
  extra: Readonly<Record<string, string>>,
): string {
  return pattern.replace(/\{\{|\}\}|\{([^{}]+)\}/g, (all, name: string | undefined) => {
    if (name === undefined) return all[0]
    const key = name.trim()
    const col = headers.indexOf(key)
    if (col >= 0) return row?.[col] ?? ''
    return extra[key] ?? ''
  })
}

/** The headings and one row per numbered record, in the workbook's order. */
export function verificationRows(
  template: Template,
  headers: readonly string[],
  rows: readonly (readonly string[])[],
  numbers: readonly string[],
  columns: readonly number[],
): string[][] {
  const codes = (template.fields ?? []).filter((f) => f.kind === QR_KIND && f.content)
  const heading = [NUMBER_NAME, ...columns.map((c) => headers[c] || `第 ${c + 1} 列`)]
  for (const f of codes) heading.push(codes.length > 1 ? `二维码内容（${f.name || '未命名'}）` : '二维码内容')
  const out = [heading]
  rows.forEach((row, i) => {
    const number = numbers[i]
    if (!number) return
    const line = [number, ...columns.map((c) => row[c] ?? '')]
    for (const f of codes) line.push(fillPattern(f.content, headers, row, { [NUMBER_NAME]: number }))
    out.push(line)
  })
  return out
}
