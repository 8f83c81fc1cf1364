import { describe, expect, it } from 'vitest'
import { formatRecordList, parseRecordList } from '../recordList'

const ok = (text: string, total = 300) => {
  const r = parseRecordList(text, total)
  if (!r.ok) throw new Error(r.error)
  return r.list.map((i) => i + 1)
}
const error = (text: string, total = 300) => {
  const r = parseRecordList(text, total)
  return r.ok ? `ok: ${r.list.join(',')}` : r.error
}

describe('parseRecordList', () => {
  it.each([
    ['12, 15-17, 203', [12, 15, 16, 17, 203]],
    ['12 15 - 17,203', [12, 15, 16, 17, 203]],
    ['１２，１５－１７、２０３', [12, 15, 16, 17, 203]],
    ['  7  ', [7]],
    ['5-5', [5]],
    ['203, 12', [203, 12]], // in the order written
    ['3, 1-4, 3', [3, 1, 2, 4]], // each once, at its first place
    ['1,,2，、3', [1, 2, 3]],
    ['007', [7]],
    ['1-300', Array.from({ length: 300 }, (_, i) => i + 1)],
  ])('%s', (text, want) => {
    expect(ok(text)).toEqual(want)
  })

  it.each([
    ['', '请填写要打印的记录，如 12, 15-17, 203'],
    [' ，、 ', '请填写要打印的记录，如 12, 15-17, 203'],
    ['12, 1a', '「1a」不是记录号或范围，请写成如 12, 15-17, 203'],
    ['1.5', '「1.5」不是记录号或范围，请写成如 12, 15-17, 203'],
    ['3-', '「3-」不是记录号或范围，请写成如 12, 15-17, 203'],
    ['1-2-3', '「1-2-3」不是记录号或范围，请写成如 12, 15-17, 203'],
    ['-4', '「-4」不是记录号或范围，请写成如 12, 15-17, 203'],
    ['17-15', '「17-15」的起止颠倒了，请写成 15-17'],
    ['0, 5, 301, 290-310', '记录 0、301、290-310 不在表格中（共 300 条记录）'],
    ['301,302,303,304,305,306', '记录 301、302、303、304、305 等 不在表格中（共 300 条记录）'],
    ['1-99999999999', '记录 1-99999999999 不在表格中（共 300 条记录）'],
  ])('%j is refused', (text, message) => {
    expect(error(text)).toBe(message)
  })

  it('names records of an empty table as outside it', () => {
    expect(error('1', 0)).toBe('记录 1 不在表格中（共 0 条记录）')
  })
})

describe('formatRecordList', () => {
  it('writes runs as ranges and reads back as the same list', () => {
    const list = [11, 14, 15, 16, 202, 3, 4, 0]
    expect(formatRecordList(list)).toBe('12, 15-17, 203, 4-5, 1')
    const back = parseRecordList(formatRecordList(list), 300)
    expect(back).toEqual({ ok: true, list })
    expect(formatRecordList([])).toBe('')
  })
})
