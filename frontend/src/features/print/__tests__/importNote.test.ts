import { describe, expect, it } from 'vitest'
import { importedNote } from '../importNote'

describe('importedNote', () => {
  it('names the file and its records, and how a text file was read', () => {
    const rows = [['1'], ['2']]
    expect(importedNote({ fileName: '成绩.xlsx', headers: ['a'], rows })).toBe('已导入「成绩.xlsx」，共 2 条记录')
    const cases: [string, string, string][] = [
      ['GB18030', ',', '（已按 GB18030 读取，分隔符：逗号）'],
      ['UTF-8 (BOM)', ';', '（已按 UTF-8 (BOM) 读取，分隔符：分号）'],
      ['UTF-16 LE', '\t', '（已按 UTF-16 LE 读取，分隔符：制表符）'],
      ['UTF-8', '|', '（已按 UTF-8 读取，分隔符：竖线）'],
    ]
    for (const [encoding, delimiter, note] of cases) {
      const data = { fileName: 'a.csv', headers: ['a'], rows, textFile: { encoding, delimiter } }
      expect(importedNote(data)).toBe(`已导入「a.csv」，共 2 条记录${note}`)
    }
  })
})
