import { describe, expect, it } from 'vitest'
import type { Template } from '../../../api/types'
import {
  FIELD_PRESETS,
  FONT_OPTIONS,
  PAPER_PRESETS,
  addField,
  applyPreset,
  copyTemplate,
  customFieldName,
  fieldText,
  isPortrait,
  newField,
  newFieldId,
  presetActive,
  removeField,
  setOrientation,
} from '../templateEditing'

const tpl = (over: Partial<Template> = {}): Template => ({
  id: '1',
  name: '证书',
  paperWidth: 210,
  paperHeight: 297,
  background: '',
  fields: [],
  updatedAt: 0,
  ...over,
})
const ids = { now: () => 1700000000123, random: () => 0.98765 }

describe('working copy', () => {
  it('copies every field so edits never reach the original', () => {
    const original = tpl({ fields: [newField(tpl(), '姓名', ids)] })
    const copy = copyTemplate(original)
    copy.fields![0].x = 1
    copy.name = 'x'
    addField(copy, '项目', ids)
    expect(original.fields).toHaveLength(1)
    expect(original.fields![0].x).toBe(105)
    expect(original.name).toBe('证书')
  })

  it('turns an absent field list into an empty one', () => {
    expect(copyTemplate(tpl({ fields: null })).fields).toEqual([])
  })
})

describe('new fields', () => {
  it('start at the sheet centre with the defaults', () => {
    expect(newField(tpl(), '姓名', ids)).toEqual({
      id: 'f-1700000000123-9876',
      name: '姓名',
      content: '',
      x: 105,
      y: 149,
      fontSize: 20,
      bold: false,
      color: '#000000',
      align: 'left',
      width: 0,
      fontFamily: '',
    })
  })

  it.each([
    [148, 210, 74, 105],
    [297, 210, 149, 105],
    [0, 0, 105, 149],
    ['', '', 105, 149],
    [101, 33, 51, 17],
  ])('on a %s × %s sheet start at (%s, %s)', (w, h, x, y) => {
    const f = newField(tpl({ paperWidth: w as number, paperHeight: h as number }), 'a', ids)
    expect([f.x, f.y]).toEqual([x, y])
  })

  it('have ids of "f-", milliseconds, "-" and 0..9999', () => {
    expect(newFieldId({ now: () => 5, random: () => 0 })).toBe('f-5-0')
    expect(newFieldId()).toMatch(/^f-\d{13}-\d{1,4}$/)
  })

  it('are appended, also to a template without a field list', () => {
    const t = tpl({ fields: null })
    addField(t, '姓名', ids)
    addField(t, '项目', ids)
    expect(t.fields!.map((f) => f.name)).toEqual(['姓名', '项目'])
  })

  it.each([
    ['  冠军  ', '冠军'],
    ['\u3000名次\u00a0', '名次'],
    ['   ', null],
    ['\u3000', null],
    ['', null],
  ])('custom name %j is added as %j', (typed, name) => {
    expect(customFieldName(typed)).toBe(name)
  })
})

describe('paper', () => {
  it.each([
    [210, 297, false, 210, 297],
    [210, 297, true, 297, 210],
    [297, 210, true, 297, 210],
    [297, 210, false, 210, 297],
    [200, 200, true, 200, 200],
  ])('%s × %s turned to landscape=%s gives %s × %s', (w, h, landscape, w2, h2) => {
    const t = tpl({ paperWidth: w, paperHeight: h, fields: [newField(tpl(), 'a', ids)] })
    setOrientation(t, landscape)
    expect([t.paperWidth, t.paperHeight]).toEqual([w2, h2])
    expect([t.fields![0].x, t.fields![0].y]).toEqual([105, 149])
  })

  it('counts a square sheet as portrait', () => {
    expect(isPortrait({ paperWidth: 200, paperHeight: 200 })).toBe(true)
    expect(isPortrait({ paperWidth: 201, paperHeight: 200 })).toBe(false)
  })

  it('highlights a preset only on an exact portrait match', () => {
    const active = (w: number, h: number) =>
      PAPER_PRESETS.filter((p) => presetActive({ paperWidth: w, paperHeight: h }, p)).map((p) => p.name)
    expect(active(210, 297)).toEqual(['A4'])
    expect(active(148, 210)).toEqual(['A5'])
    expect(active(297, 210)).toEqual([])
    expect(active(210.1, 297)).toEqual([])
  })

  it('applies a preset in portrait whatever the orientation was', () => {
    const t = tpl({ paperWidth: 297, paperHeight: 210 })
    applyPreset(t, PAPER_PRESETS[0])
    expect([t.paperWidth, t.paperHeight]).toEqual([210, 297])
  })
})

describe('preview text', () => {
  const f = { ...newField(tpl(), '姓名', ids), id: 'a' }
  it.each([
    [{ a: '张三' }, '', '张三'],
    [{ a: '' }, '冠军', '冠军'],
    [{ b: '李四' }, '', '姓名'],
    [undefined, '固定', '固定'],
  ])('sample %j with content %j shows %j', (sample, content, shown) => {
    expect(fieldText({ ...f, content }, sample)).toBe(shown)
  })
})

it('removes a field by id and leaves the others in order', () => {
  const t = tpl()
  for (const n of ['a', 'b', 'c']) addField(t, n, { now: () => 1, random: () => ('abc'.indexOf(n) + 1) / 10 })
  removeField(t, 'f-1-2000')
  expect(t.fields!.map((f) => f.name)).toEqual(['a', 'c'])
})

it('offers the presets and fonts in their order', () => {
  expect(FIELD_PRESETS).toEqual([
    '姓名',
    '性别',
    '比赛名称',
    '项目',
    '名次',
    '日期年',
    '日期月',
    '日期日',
    '日期',
    '单位',
  ])
  expect(FONT_OPTIONS.map((o) => o.label)).toEqual([
    '默认',
    '宋体',
    '黑体',
    '微软雅黑',
    '楷体',
    '仿宋',
    '隶书',
    '苹方',
    'Arial',
    'Times New Roman',
  ])
  expect(FONT_OPTIONS[0].value).toBe('')
})
