import { describe, expect, it } from 'vitest'
import { shownTable } from '../shownTable'
import { preflight } from '../preflight'
import { TextMeasurer } from '../../../certificate/textWidth'
import type { ExcelData, TemplateField } from '../../../api/types'

const field = (id: string, over: Partial<TemplateField> = {}): TemplateField => ({
  id,
  name: id,
  content: '',
  x: 10,
  y: 10,
  fontSize: 12,
  bold: false,
  color: '',
  align: 'left',
  width: 0,
  fontFamily: '',
  ...over,
})

// A workbook whose dates the sheet shows as 2026/5/1 and a race time it rounds;
// row 1's date is text the format cannot read.
const data: ExcelData = {
  fileName: '成绩.xlsx',
  headers: ['姓名', '日期', '成绩'],
  rows: [
    ['张三', '2026/5/1', '1:02:03'],
    ['欧阳娜娜', '待定', '59:58'],
  ],
  values: [0, 1, 46143, 0, 2, 0.0430958333, 1, 2, 0.04164351851],
}

describe('shownTable', () => {
  it('keeps the table as it is while no field asks for a format', () => {
    const mapping = { name: 0 }
    const shown = shownTable(data, [field('name')], mapping)
    expect(shown.rows).toBe(data.rows)
    expect(shown.mapping).toBe(mapping)
  })

  it('gives formatted fields columns of their own, shared by the same format, and notes what did not read', () => {
    const fields = [
      field('name', { nameAlign: true }),
      field('plain'), // the same column as the name, as shown
      field('date', { format: 'yyyy年m月d日' }),
      field('date2', { format: 'yyyy年m月d日' }),
      field('time', { format: 'h:mm:ss.000' }),
    ]
    const mapping = { name: 0, plain: 0, date: 1, date2: 1, time: 2 }
    const shown = shownTable(data, fields, mapping)
    const text = (id: string, r: number) => shown.rows[r][shown.mapping[id]]
    expect([text('name', 0), text('plain', 0), text('date', 0), text('date2', 0), text('time', 0)]).toEqual([
      '张\u3000三',
      '张三',
      '2026年5月1日',
      '2026年5月1日',
      '1:02:03.480',
    ])
    expect([text('name', 1), text('date', 1), text('time', 1)]).toEqual(['欧阳娜娜', '待定', '0:59:58.000'])
    expect(shown.mapping.date).toBe(shown.mapping.date2)
    // The workbook's three, the certificate number's (empty here), three made columns.
    expect(shown.rows[0].length).toBe(3 + 1 + 3)
    expect(shown.rows[0][3]).toBe('')
    expect([...(shown.unparsed.get('date') ?? [])]).toEqual([1])
    expect(shown.unparsed.has('time')).toBe(false)

    // The check before printing names the records whose value did not read.
    const found = preflight({
      template: { id: 't', name: '奖状', paperWidth: 297, paperHeight: 210, background: '', updatedAt: 0, fields },
      rows: shown.rows,
      mapping: shown.mapping,
      list: [0, 1],
      measurer: new TextMeasurer(
        () => 1,
        () => 1,
      ),
      inheritedFont: 'serif',
      unparsed: shown.unparsed,
    })
    expect(found.filter((f) => f.kind === 'unparsed').map((f) => [f.field?.id, f.count, f.records])).toEqual([
      ['date', 1, [2]],
      ['date2', 1, [2]],
    ])
  })
})
