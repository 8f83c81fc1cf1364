import { describe, expect, it } from 'vitest'
import type { Template, TemplateField } from '../../../api/types'
import { numberProblems } from '../validation'

const field = (id: string, name: string, over: Record<string, unknown> = {}): TemplateField =>
  ({
    id,
    name,
    content: '',
    x: 10,
    y: 20,
    fontSize: 20,
    bold: false,
    color: '#000000',
    align: 'left',
    width: 0,
    fontFamily: '',
    ...over,
  }) as TemplateField

const tpl = (over: Record<string, unknown> = {}): Template =>
  ({
    id: '1',
    name: 'x',
    paperWidth: 210,
    paperHeight: 297,
    background: '',
    fields: [],
    updatedAt: 0,
    ...over,
  }) as Template

describe('numberProblems', () => {
  it('passes numbers of any sign and size, and a template without fields', () => {
    const f = field('a', '姓名', { x: -40, y: 900, fontSize: 0, width: 0.5 })
    expect(numberProblems(tpl({ fields: [f] }))).toEqual([])
    expect(numberProblems(tpl({ fields: null }))).toEqual([])
  })

  it.each([
    [{ fontSize: '' }, '字段「姓名」的字号必须是数字'],
    [{ x: '' }, '字段「姓名」的 X 坐标必须是数字'],
    [{ y: 'abc' }, '字段「姓名」的 Y 坐标必须是数字'],
    [{ width: NaN }, '字段「姓名」的宽度必须是数字'],
    [{ fontSize: null }, '字段「姓名」的字号必须是数字'],
  ])('names the field and the box of %o', (over, message) => {
    expect(numberProblems(tpl({ fields: [field('a', '姓名', over)] }))).toEqual([
      { fieldId: 'a', key: Object.keys(over)[0], message },
    ])
  })

  it('lists the paper first, then each field in order, and names an unnamed field as the list does', () => {
    const t = tpl({
      paperHeight: '',
      fields: [field('a', '姓名'), field('b', '  ', { width: '', x: '' })],
    })
    expect(numberProblems(t).map((p) => [p.fieldId, p.message])).toEqual([
      [null, '纸张高度必须是数字'],
      ['b', '字段「未命名字段」的 X 坐标必须是数字'],
      ['b', '字段「未命名字段」的宽度必须是数字'],
    ])
  })
})
