import { describe, expect, it } from 'vitest'
import { compilePattern, fillPattern, fillPatternFrom, missingNames, patternNames } from '../pattern'

const headers = ['姓名', '成绩', '参赛号']
const row = ['张三', '12.5', 'A001']

describe('pattern', () => {
  it.each([
    ['https://results.example.org/verify/{证书编号}', 'https://results.example.org/verify/VR2026-000123'],
    ['{姓名} {成绩}', '张三 12.5'],
    ['{ 姓名 }/{参赛号}.jpg', '张三/A001.jpg'],
    ['固定文字', '固定文字'],
    ['', ''],
    ['{{姓名}} {姓名}', '{姓名} 张三'],
    ['{未知列}-x', '-x'],
    ['半个{括号', '半个{括号'],
    ['空{}的', '空{}的'],
    ['{a{姓名}', '{a张三'],
  ])('fills %s', (pattern, want) => {
    expect(fillPattern(pattern, headers, row, { 证书编号: 'VR2026-000123' })).toBe(want)
  })

  it('takes a column before an extra value of the same name, and the extras per record', () => {
    const fill = compilePattern('{姓名}:{证书编号}', headers)
    expect(fill(row, { 姓名: '别名', 证书编号: '1' })).toBe('张三:1')
    expect(fill(['李四'], { 证书编号: '2' })).toBe('李四:2')
    expect(fill(undefined)).toBe(':')
  })

  it('lists the names it uses once, and those the workbook lacks', () => {
    expect(patternNames('{姓名}{成绩}{姓名}{{x}}')).toEqual(['姓名', '成绩'])
    expect(missingNames('{姓名}{证书编号}{单位}', headers, ['证书编号'])).toEqual(['单位'])
  })

  it('fills from values by name', () => {
    expect(fillPatternFrom('{姓名}-{缺}', { 姓名: '王五' })).toBe('王五-')
  })
})
