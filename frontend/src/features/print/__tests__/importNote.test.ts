import { describe, expect, it } from 'vitest'
import { appliedNote, importedNote, READ_AGAIN_HINT } from '../importNote'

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
      expect(importedNote(data)).toBe(`已导入「a.csv」，共 2 条记录${note}${READ_AGAIN_HINT}`)
    }
  })
})

describe('appliedNote', () => {
  it('lists the kept choices the file took, and nothing when none', () => {
    expect(appliedNote({ columns: 0 })).toBe('')
    expect(appliedNote({ sheet: '成绩', headerRow: 3, columns: 2 })).toBe(
      '；已应用上次的设置：工作表「成绩」、标题行第 3 行、2 个字段的匹配',
    )
    expect(appliedNote({ encoding: 'GB18030', delimiter: ';', columns: 0 })).toBe(
      '；已应用上次的设置：编码 GB18030、分隔符：分号',
    )
  })
})
