// 指定记录: the records to print written as a list, "12, 15-17, 203".
// Numbers are record numbers as the preview counts them (1 = the first row
// under the header). Commas — half or full width — 、 and spaces separate;
// a range is written low-high (a high-low range is refused: it is more often
// a slip than a wish to print backwards). Records print in the order written,
// each once, at its first place.

export type RecordListResult = { ok: true; list: number[] } | { ok: false; error: string }

const EXAMPLE = '如 12, 15-17, 203'
const MAX_NAMED = 5

/** Parses `text` against a table of `total` records; the list holds 0-based row indices. */
export function parseRecordList(text: string, total: number): RecordListResult {
  // NFKC turns full-width digits, "，", "－" and "～" into their ASCII forms.
  const normal = text.normalize('NFKC').replace(/\s*[-~–—]\s*/g, '-')
  const tokens = normal.split(/[\s,、;；]+/).filter((t) => t !== '')
  if (tokens.length === 0) return { ok: false, error: `请填写要打印的记录，${EXAMPLE}` }
  const spans: [number, number, string][] = []
  for (const token of tokens) {
    const m = /^(\d+)(?:-(\d+))?$/.exec(token)
    if (!m) return { ok: false, error: `「${token}」不是记录号或范围，请写成${EXAMPLE}` }
    const lo = Number(m[1])
    const hi = m[2] === undefined ? lo : Number(m[2])
    if (hi < lo) return { ok: false, error: `「${token}」的起止颠倒了，请写成 ${hi}-${lo}` }
    spans.push([lo, hi, token])
  }
  const outside = spans.filter(([lo, hi]) => lo < 1 || hi > total).map(([, , token]) => token)
  if (outside.length > 0) {
    const named = outside.slice(0, MAX_NAMED).join('、') + (outside.length > MAX_NAMED ? ' 等' : '')
    return { ok: false, error: `记录 ${named} 不在表格中（共 ${total} 条记录）` }
  }
  const seen = new Uint8Array(total)
  const list: number[] = []
  for (const [lo, hi] of spans) {
    for (let n = lo; n <= hi; n++) {
      if (seen[n - 1]) continue
      seen[n - 1] = 1
      list.push(n - 1)
    }
  }
  return { ok: true, list }
}

/** 0-based row indices as list text: runs of consecutive records as ranges, "12, 15-17, 203". */
export function formatRecordList(list: readonly number[], separator = ', '): string {
  const parts: string[] = []
  for (let i = 0; i < list.length;) {
    let j = i
    while (j + 1 < list.length && list[j + 1] === list[j] + 1) j++
    parts.push(j > i ? `${list[i] + 1}-${list[j] + 1}` : `${list[i] + 1}`)
    i = j + 1
  }
  return parts.join(separator)
}

/** How many records a list text as formatRecordList writes it names (its runs never overlap). */
export function recordListCount(text: string): number {
  let n = 0
  for (const token of text.split(/[\s,、;；]+/)) {
    const m = /^(\d+)(?:-(\d+))?$/.exec(token)
    if (m) n += m[2] === undefined ? 1 : Math.max(0, Number(m[2]) - Number(m[1]) + 1)
  }
  return n
}

/** The PDF file name offered for a job: template name and its records, "优秀运动员_1-3". */
export function pdfBaseName(templateName: string, list: readonly number[]): string {
  const records = formatRecordList(list, ',')
  return `${templateName}_${records.length <= 40 ? records : `${list.length}张`}`
}
