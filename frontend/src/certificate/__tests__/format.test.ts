import { describe, expect, it } from 'vitest'
import { alignName, dateOfSerial, formatCell, formatValue } from '../format'

describe('formatValue', () => {
  // [cell text, stored value, format, 1904 system, printed, read]
  const cases: [string, number | undefined, string, boolean, string, boolean][] = [
    // Dates from the stored serial number, whatever the sheet showed.
    ['2026/5/1', 46143, 'yyyy年m月d日', false, '2026年5月1日', true],
    ['2026/5/1', 46143, 'yyyy-mm-dd', false, '2026-05-01', true],
    ['2026/5/1', 46143.75, 'yyyy/m/d', false, '2026/5/1', true],
    ['2026/5/1', 46143, 'm月d日', false, '5月1日', true],
    // The 1900 system's days before 1 March 1900, its 29 February, and the 1904 system.
    ['1', undefined, 'yyyy-mm-dd', false, '1900-01-01', true],
    ['59', undefined, 'yyyy-mm-dd', false, '1900-02-28', true],
    ['60', undefined, 'yyyy-mm-dd', false, '1900-02-29', true],
    ['61', undefined, 'yyyy-mm-dd', false, '1900-03-01', true],
    ['x', 44681, 'yyyy-mm-dd', true, '2026-05-01', true],
    ['x', 0, 'yyyy-mm-dd', true, '1904-01-01', true],
    ['0', undefined, 'yyyy-mm-dd', false, '0', false],
    // Dates written as text (a CSV cell) in any of the usual ways.
    ['2026/5/1', undefined, 'yyyy年m月d日', false, '2026年5月1日', true],
    ['2026-05-01 08:30', undefined, 'm月d日', false, '5月1日', true],
    ['2026年5月1日', undefined, 'yyyy-mm-dd', false, '2026-05-01', true],
    ['1900-02-28', undefined, 'yyyy/m/d', false, '1900/2/28', true],
    ['2026-02-30', undefined, 'yyyy-mm-dd', false, '2026-02-30', false],
    ['五月一日', undefined, 'yyyy-mm-dd', false, '五月一日', false],
    // Race times: a day's fraction or the text, rounded to the format's digits.
    ['1:02:03', 0.043095833333333, 'h:mm:ss.000', false, '1:02:03.480', true],
    ['1:02:03.4', undefined, 'h:mm:ss', false, '1:02:03', true],
    ['1:02:03.46', undefined, 'mm:ss.0', false, '62:03.5', true],
    ['9:58.123', undefined, 'mm:ss.00', false, '09:58.12', true],
    ['0:59.96', undefined, 'mm:ss.0', false, '01:00.0', true],
    ['x', 1.5, 'h:mm:ss', false, '36:00:00', true],
    ['x', -0.5, 'h:mm:ss', false, '-12:00:00', true],
    ['-0:45', undefined, 'mm:ss', false, '-00:45', true],
    ['1:75:00', undefined, 'h:mm:ss', false, '1:75:00', false],
    ['DNF', undefined, 'mm:ss', false, 'DNF', false],
    // Numbers, half away from zero after 15 significant digits.
    ['12.345', undefined, '0.00', false, '12.35', true],
    ['1.005', undefined, '0.00', false, '1.01', true],
    ['-2.5', undefined, '0', false, '-3', true],
    ['-0.04', undefined, '0.0', false, '0.0', true],
    ['1,234,567.5', undefined, '#,##0', false, '1,234,568', true],
    ['x', -1234.4, '#,##0', false, '-1,234', true],
    ['12', 11.96, '0.0', false, '12.0', true],
    ['1.2.3', undefined, '0', false, '1.2.3', false],
    // Ranks.
    ['3', undefined, '第1名', false, '第3名', true],
    ['2.5', undefined, '第1名', false, '2.5', false],
    ['', undefined, '0.00', false, '', true],
  ]
  it.each(cases)('%s (%s) as %s', (text, value, code, date1904, printed, ok) => {
    expect(formatValue(text, value, code, date1904)).toEqual({ text: printed, ok })
  })
})

describe('dates', () => {
  it('gives no date before a system begins', () => {
    expect(dateOfSerial(0.5, false)).toBeUndefined()
    expect(dateOfSerial(-1, true)).toBeUndefined()
    expect(dateOfSerial(1.99, false)).toEqual({ y: 1900, m: 1, d: 1 })
  })
})

describe('name alignment', () => {
  it.each([
    ['张三', '张\u3000三'],
    ['欧阳娜娜', '欧阳娜娜'],
    ['李', '李'],
    ['Li Lei', 'Li Lei'],
    ['张3', '张3'],
  ])('%s → %s', (name, shown) => expect(alignName(name)).toBe(shown))

  it('aligns after the format, and only when asked', () => {
    expect(formatCell('王五', undefined, { nameAlign: true })).toEqual({ text: '王\u3000五', ok: true })
    expect(formatCell('王五', undefined, {})).toEqual({ text: '王五', ok: true })
    expect(formatCell('1', undefined, { format: '第1名', nameAlign: true })).toEqual({ text: '第1名', ok: true })
  })
})
