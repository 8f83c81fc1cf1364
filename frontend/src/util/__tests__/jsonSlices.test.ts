import { describe, expect, it } from 'vitest'
import { parseJsonInSlices, SlicedJsonParser } from '../jsonSlices'

// Parses with a stop that says yes at every chance, so every value boundary is a slice boundary.
function parseInTinySlices(text: string): unknown {
  const p = new SlicedJsonParser(text)
  let slices = 0
  while (!p.done) {
    p.run(() => true)
    if (++slices > 1e6) throw new Error('no progress')
  }
  return p.value
}

describe('SlicedJsonParser', () => {
  const texts = [
    '{"fileName":"名单.xlsx","headers":["姓名",""],"rows":[["张三","一等奖"],["",""]]}',
    ' [1, -2.5e3, 0, 0.25, true, false, null, "", {}, [], [[]], {"a":{"b":[1]}}] ',
    '"tab\\t quote\\" slash\\\\ \\u4e2d \\ud83d\\ude00"',
    '{"a":1,"a":2}',
    '{"__proto__":{"x":1}}',
    '["a\\"b", "plain", "c\\\\"]',
    '12',
  ]
  it.each(texts)('reads %s as JSON.parse does', (text) => {
    expect(parseInTinySlices(text)).toEqual(JSON.parse(text))
  })

  it('keeps a member named __proto__ as a member', () => {
    const v = parseInTinySlices('{"__proto__":{"x":1}}') as Record<string, unknown>
    expect(Object.getPrototypeOf(v)).toBe(Object.prototype)
    expect(Object.keys(v)).toEqual(['__proto__'])
  })

  it.each([
    '',
    '{',
    '[1,]',
    '{"a" 1}',
    '{"a":1,}',
    '01',
    '1.',
    '-',
    'tru',
    '"a',
    '"a\u0001"',
    '[1] [2]',
    "{'a':1}",
    'nul',
  ])('refuses %j as JSON.parse does', (text) => {
    expect(() => JSON.parse(text)).toThrow(SyntaxError)
    expect(() => parseInTinySlices(text)).toThrow(SyntaxError)
  })

  it('reads a large table in several slices', async () => {
    const table = {
      fileName: 'big.xlsx',
      headers: ['序号', '姓名'],
      rows: Array.from({ length: 20000 }, (_, i) => [String(i + 1), i % 97 ? `选手${i}` : `带"引号"\n的${i}`]),
    }
    let slices = 0
    const value = await parseJsonInSlices(JSON.stringify(table), {
      budgetMs: 1,
      yieldToPage: async () => {
        slices++
      },
    })
    expect(value).toEqual(table)
    expect(slices).toBeGreaterThan(1)
  })
})
