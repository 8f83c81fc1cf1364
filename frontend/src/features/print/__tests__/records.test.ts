import { describe, expect, it } from 'vitest'
import { buildSampleData, fieldContent, printList, sampleSource } from '../records'
import type { TemplateField } from '../../../api/types'

const field = (id: string, content = ''): TemplateField => ({
  id,
  name: id,
  content,
  x: 0,
  y: 0,
  fontSize: 12,
  bold: false,
  color: '#000000',
  align: 'left',
  width: 0,
  fontFamily: '',
})

const rows = [
  ['张三', '一等奖', ''],
  ['李四', '', '第一名\n团体'],
]

describe('fieldContent', () => {
  it.each([
    ['a mapped, non-empty cell', 0, 0, '固定', '张三'],
    ['a mapped cell with a line break', 1, 2, '', '第一名\n团体'],
    ['an empty cell falls back to the content', 1, 1, '固定', '固定'],
    ['unmatched by hand', 0, -1, '固定', '固定'],
    ['a column beyond the row', 0, 7, '固定', '固定'],
    ['a row beyond the table', 5, 0, '固定', '固定'],
    ['nothing to show', 0, -1, '', ''],
  ])('%s', (_, rowIndex, col, content, expected) => {
    const f = field('f', content)
    expect(fieldContent(f, rowIndex, rows, col === -1 ? { f: -1 } : { f: col })).toBe(expected)
  })

  it('never shows the name in place of a missing value', () => {
    expect(fieldContent({ ...field('f'), name: '姓名' }, 0, rows, {})).toBe('')
  })
})

describe('sample data for the editor', () => {
  const fields = [field('a'), field('b', '固定'), field('c'), field('d')]
  const mapping = { a: 0, b: 1, c: 2, d: -1 }

  it('holds only mapped, non-empty cells of the record', () => {
    expect(buildSampleData(fields, rows, 0, mapping)).toEqual({ a: '张三', b: '一等奖' })
    expect(buildSampleData(fields, rows, 1, mapping)).toEqual({ a: '李四', c: '第一名\n团体' })
  })

  it('is empty without a template or a row', () => {
    expect(buildSampleData(null, rows, 0, mapping)).toEqual({})
    expect(buildSampleData(fields, rows, 2, mapping)).toEqual({})
    expect(buildSampleData(fields, [], 0, mapping)).toEqual({})
  })

  it('names the record by its 1-based row', () => {
    expect(sampleSource({ fileName: 'a.xlsx', headers: ['x'], rows: [['1'], ['2']] }, 1)).toBe('第 2 行')
    expect(sampleSource({ fileName: 'a.xlsx', headers: ['x'], rows: [] }, 0)).toBe('')
    expect(sampleSource(null, 0)).toBe('')
  })
})

describe('printList', () => {
  const span = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => a + i)
  it.each([
    ['records 5 to 7', 10, 5, 7, [4, 5, 6]],
    ['a backwards range prints ascending', 10, 7, 3, span(2, 6)],
    ['bounds clamp into the table', 10, 0, 50, span(0, 9)],
    ['an emptied box counts as 0', 10, '', 3, [0, 1, 2]],
    ['both boxes emptied', 10, '', '', [0]],
    ['negative bounds', 10, -4, -1, [0]],
    ['one record', 1, 1, 1, [0]],
    ['no records', 0, 1, 1, []],
    ['fractional bounds name whole records', 10, 2.7, 4.2, [1, 2, 3]],
  ])('%s', (_, total, from, to, expected) => {
    expect(printList(total as number, from as number, to as number)).toEqual(expected)
  })

  it('covers thousands of records', () => {
    const list = printList(5000, 1, 5000)
    expect(list.length).toBe(5000)
    expect(list[4999]).toBe(4999)
  })
})
