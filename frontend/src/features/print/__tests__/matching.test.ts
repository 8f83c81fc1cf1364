import { describe, expect, it } from 'vitest'
import { autoMatch, colIndex, columnLabel } from '../matching'
import type { TemplateField } from '../../../api/types'

const field = (id: string, name: string): TemplateField => ({
  id,
  name,
  content: '',
  x: 0,
  y: 0,
  fontSize: 12,
  bold: false,
  color: '#000000',
  align: 'left',
  width: 0,
  fontFamily: '',
})

describe('autoMatch', () => {
  it.each([
    ['exact beats an earlier containing header', ['日期年', '日期月', '日期'], '日期', 2],
    ['leftmost non-empty header that contains the name', ['比赛名称', '日期年', '日期月'], '日期', 1],
    ['a header contained in the name', ['项目', '日期'], '日期年', 1],
    ['containment either way, leftmost wins', ['姓名全称', '姓'], '姓名', 0],
    ['case-sensitive', ['NAME'], 'name', -1],
    ['the name is not trimmed', ['姓名'], ' 姓名 ', 0],
    ['an untrimmed name does not match exactly', ['A', ' A'], ' A', 1],
    ['empty headers never contain a name', ['', '名次'], '名', 1],
    ['no header fits', ['学校', '名次'], '姓名', -1],
    ['a nameless field takes the first empty header', ['姓名', '', ''], '', 1],
    ['a nameless field without an empty header stays unmatched', ['姓名', '名次'], '', -1],
  ])('%s', (_, headers, name, expected) => {
    const m = autoMatch([field('f1', name)], headers)
    expect(colIndex(m, field('f1', name))).toBe(expected)
    expect('f1' in m).toBe(expected >= 0)
  })

  it('maps every field by id, several fields may share a column', () => {
    const fields = [field('a', '姓名'), field('b', '名'), field('c', '学校'), field('d', '名次')]
    expect(autoMatch(fields, ['姓名', '名次'])).toEqual({ a: 0, b: 0, d: 1 })
  })
})

describe('colIndex and columnLabel', () => {
  it('reads -1 for fields without an entry and keeps a hand-set -1', () => {
    expect(colIndex({}, field('x', ''))).toBe(-1)
    expect(colIndex({ x: -1 }, field('x', ''))).toBe(-1)
    expect(colIndex({ x: 0 }, field('x', ''))).toBe(0)
  })

  it('names empty headers by their 1-based column', () => {
    expect(columnLabel('', 2)).toBe('第 3 列')
    expect(columnLabel('姓名', 0)).toBe('姓名')
  })
})
