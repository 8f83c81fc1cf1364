// A pattern: literal text with column names in braces, `https://…/verify/{证书编号}`
// or `{姓名} {成绩}`, filled from one record's values as the import shows them.
// Names that are no column of the workbook can be handed in as extra values
// (the certificate number, say). `{{` and `}}` stand for a brace of their own.

/** One piece of a pattern: literal text, or the name of a value. */
export type PatternPart = { text: string } | { name: string }

const cache = new Map<string, readonly PatternPart[]>()
const CACHE_LIMIT = 256

function parse(pattern: string): readonly PatternPart[] {
  const parts: PatternPart[] = []
  let text = ''
  let i = 0
  while (i < pattern.length) {
    const ch = pattern[i]
    if ((ch === '{' || ch === '}') && pattern[i + 1] === ch) {
      text += ch
      i += 2
      continue
    }
    if (ch === '{') {
      const end = pattern.indexOf('}', i + 1)
      const name = end > i ? pattern.slice(i + 1, end).trim() : ''
      // An unclosed or empty brace is text as typed, not a name.
      if (end > i && name !== '' && !name.includes('{')) {
        if (text) parts.push({ text })
        text = ''
        parts.push({ name })
        i = end + 1
        continue
      }
    }
    text += ch
    i++
  }
  if (text) parts.push({ text })
  return parts
}

/** The pattern in pieces; parsed once for as long as it is in use (a run fills one pattern thousands of times). */
export function patternParts(pattern: string): readonly PatternPart[] {
  let parts = cache.get(pattern)
  if (!parts) {
    parts = parse(pattern ?? '')
    if (cache.size >= CACHE_LIMIT) cache.clear()
    cache.set(pattern, parts)
  }
  return parts
}

/** The names a pattern uses, each once, in the order they first appear. */
export function patternNames(pattern: string): string[] {
  const names: string[] = []
  for (const p of patternParts(pattern)) if ('name' in p && !names.includes(p.name)) names.push(p.name)
  return names
}

/** Whether the pattern uses any name at all (a pattern without one is fixed text). */
export function hasNames(pattern: string): boolean {
  return patternParts(pattern).some((p) => 'name' in p)
}

/** Values by name that are no column of the workbook, per record (e.g. 证书编号); a column of the same name wins. */
export type ExtraValues = Readonly<Record<string, string>>

/**
 * A pattern made ready for one workbook: each name looked up in the header
 * once, so filling it for a record is a join of cells. A name found neither
 * among the columns nor among the record's extras fills in as empty (the
 * check before printing names it).
 */
export function compilePattern(
  pattern: string,
  headers: readonly string[],
): (row: readonly string[] | undefined, extra?: ExtraValues) => string {
  const pieces = patternParts(pattern).map((p) => {
    if ('text' in p) return p.text
    const col = headers.indexOf(p.name)
    return col >= 0 ? col : { name: p.name }
  })
  if (pieces.length === 0) return () => ''
  if (pieces.length === 1 && typeof pieces[0] === 'string') {
    const fixed = pieces[0]
    return () => fixed
  }
  return (row, extra) => {
    let out = ''
    for (const p of pieces) {
      if (typeof p === 'string') out += p
      else if (typeof p === 'number') out += row?.[p] ?? ''
      else out += extra?.[p.name] ?? ''
    }
    return out
  }
}

/** Fills a pattern from one record (a one-off; a run compiles the pattern once). */
export function fillPattern(
  pattern: string,
  headers: readonly string[],
  row: readonly string[] | undefined,
  extra?: ExtraValues,
): string {
  return compilePattern(pattern, headers)(row, extra)
}

/** Fills a pattern from values by name (the editor's sample: a record handed as name → value). */
export function fillPatternFrom(pattern: string, values: ExtraValues): string {
  let out = ''
  for (const p of patternParts(pattern)) out += 'text' in p ? p.text : (values[p.name] ?? '')
  return out
}

/** The names a pattern uses that neither the header nor the extras know. */
export function missingNames(pattern: string, headers: readonly string[], extras: readonly string[] = []): string[] {
  return patternNames(pattern).filter((n) => !headers.includes(n) && !extras.includes(n))
}
