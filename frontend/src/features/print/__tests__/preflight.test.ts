import { describe, expect, it } from 'vitest'
import { preflight, withoutBlankRows, type Finding } from '../preflight'
import { PX_PER_PT, TextMeasurer } from '../../../certificate/textWidth'
import type { Template, TemplateField } from '../../../api/types'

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

// Every character one em wide, lines 1.2 em apart: at 12 pt a character is
// 16 px = 4.23 mm and a line 5.08 mm.
const ptOf = (font: string) => Number(/([\d.]+)pt/.exec(font)![1])
const measurer = () =>
  new TextMeasurer(
    (line, font) => [...line].length * ptOf(font) * PX_PER_PT,
    (font) => 1.2 * ptOf(font) * PX_PER_PT,
  )

const template = (fields: TemplateField[]): Template => ({
  id: 't',
  name: '奖状',
  paperWidth: 100,
  paperHeight: 50,
  background: '',
  updatedAt: 0,
  fields,
})

const run = (fields: TemplateField[], rows: string[][], mapping: Record<string, number>, list?: number[]) =>
  preflight({
    template: template(fields),
    rows,
    mapping,
    list: list ?? rows.map((_, i) => i),
    measurer: measurer(),
    inheritedFont: 'serif',
  })

const summary = (fs: Finding[]) => fs.map((f) => [f.kind, f.field?.id ?? '', f.count, f.records])

describe('preflight', () => {
  it('finds each kind of trouble with its count and first records', () => {
    const fields = [
      field('name', { width: 20 }), // four characters fit, five do not
      field('event', { y: 20, content: '示例项目' }),
      field('title', { y: 30, content: '荣誉证书' }), // unmatched, prints its sample
      field('date', { y: 35 }), // unmatched, prints nothing: fine
      field('no', { x: 90, y: 44 }), // one line fits above the bottom edge, two do not
      field('left', { x: -1, y: 40, content: 'X' }),
    ]
    const rows = [
      ['张三', '跳远', '1'],
      ['', '', ''],
      ['欧阳娜娜娜', '', '1\n2'],
      ['李四', '跑步', '123'], // 12.7 mm in 10 mm of room: wraps to a second line
    ]
    const found = run(fields, rows, { name: 0, event: 1, no: 2 })
    expect(summary(found)).toEqual([
      ['blankRows', '', 1, [2]],
      ['unmatched', 'title', 3, []],
      ['unmatched', 'left', 3, []],
      ['emptyCells', 'event', 1, [3]],
      ['overflow', 'name', 1, [3]],
      ['offPaper', 'no', 2, [3, 4]],
      ['offPaper', 'left', 3, [1, 3, 4]],
    ])
  })

  it('finds nothing in a clean range, and looks only at the range', () => {
    const fields = [field('name', { width: 20 })]
    expect(run(fields, [['张三'], ['李四']], { name: 0 })).toEqual([])
    expect(run(fields, [['张三'], ['欧阳娜娜娜'], ['']], { name: 0 }, [0])).toEqual([])
  })

  it.each([
    // align, x, width: where a two-character text (8.47 mm) ends
    ['left', 80, 30, false], // text ends at 88.5 mm although its box reaches 110
    ['center', 80, 30, false], // centred in the box: ends at 99.2 mm
    ['center', 82, 30, true], // ends at 101.2 mm
    ['right', 80, 30, true], // ends with the box at 110
    ['right', 60, 40, false],
  ])('a %s-aligned field at %i mm, %i mm wide: off the paper %s', (align, x, width, off) => {
    const found = run([field('f', { align, x, width })], [['张三']], { f: 0 })
    expect(found.some((f) => f.kind === 'offPaper')).toBe(off)
  })

  it('names the first five records and counts them all', () => {
    const rows = Array.from({ length: 8 }, (_, i) => [String(i), ''])
    const [empty] = run([field('a'), field('b', { y: 20 })], rows, { a: 0, b: 1 })
    expect([empty.kind, empty.count, empty.records]).toEqual(['emptyCells', 8, [1, 2, 3, 4, 5]])
  })

  it('leaves blank rows out of a range when asked', () => {
    const rows = [['a'], [''], ['b'], ['', ''], ['c']]
    expect(withoutBlankRows([0, 1, 2, 3, 4], rows)).toEqual([0, 2, 4])
    expect(withoutBlankRows([1, 3], rows)).toEqual([])
  })
})
