// A template's numbering rule as the page shows it: the rule with its
// defaults, what a number looks like before it is given, and a sample. The
// host gives the numbers themselves (they must never repeat, also between
// two copies of the program).
import type { NumberingRule } from '../api/types'

/** The value a certificate number goes by, in matching and in patterns. */
export const NUMBER_NAME = '证书编号'

export const DEFAULT_RULE: Required<NumberingRule> = {
  mode: 'sequence',
  prefix: '',
  pattern: '{年}-{序号}',
  digits: 6,
  length: 8,
}

/** The rule with every member present (a template holds only what was set). */
export function fullRule(rule: NumberingRule | undefined): Required<NumberingRule> {
  return {
    mode: rule?.mode === 'random' ? 'random' : 'sequence',
    prefix: rule?.prefix ?? '',
    pattern: rule?.pattern || DEFAULT_RULE.pattern,
    digits: rule?.digits || DEFAULT_RULE.digits,
    length: rule?.length || DEFAULT_RULE.length,
  }
}

/**
 * What a number of the rule looks like before it is given: the year and the
 * prefix as they will print, '#' for each digit or letter still to come.
 */
export function numberShape(rule: NumberingRule | undefined, year = new Date().getFullYear()): string {
  const r = fullRule(rule)
  if (r.mode === 'random') return r.prefix + '#'.repeat(r.length)
  return r.prefix + r.pattern.replaceAll('{年}', String(year)).replaceAll('{序号}', '#'.repeat(r.digits))
}

/** A number as the rule would give it: the first of the sequence, or a made-up token. */
export function sampleNumber(rule: NumberingRule | undefined, year = new Date().getFullYear()): string {
  const r = fullRule(rule)
  if (r.mode === 'random') return r.prefix + 'K7M3Q9TX2W5HNR8PB4CJ6VGFDSAZEYUT'.slice(0, r.length)
  const seq = '1'.padStart(r.digits, '0')
  return r.prefix + r.pattern.replaceAll('{年}', String(year)).replaceAll('{序号}', seq)
}

/** What is wrong with the rule (the host refuses such a rule), or ''. */
export function ruleProblem(rule: NumberingRule | undefined): string {
  const r = fullRule(rule)
  if (r.mode === 'random') return r.length >= 4 && r.length <= 32 ? '' : '随机编号的长度须在 4 到 32 位之间'
  if (!r.pattern.includes('{序号}')) return '证书编号的格式须含有 {序号}'
  return r.digits >= 1 && r.digits <= 12 ? '' : '序号的位数须在 1 到 12 之间'
}
