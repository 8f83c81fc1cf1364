import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import TemplateList from '../TemplateList.vue'
import { FakeFailure, installFakeHost, type FakeHost } from '../../../api/fake'
import { METHOD_IDS } from '../../../api/methods'
import type { Template } from '../../../api/types'

const {
  ListTemplates: LIST,
  DeleteTemplate: DELETE,
  ExportTemplateExcel: EXPORT,
  NewTemplate: NEW,
  SaveTemplate: SAVE,
} = METHOD_IDS.TemplateService

const tpl = (id: string, over: Partial<Template> = {}): Template => ({
  id,
  name: `模板${id}`,
  paperWidth: 210,
  paperHeight: 297,
  background: '',
  fields: [],
  updatedAt: 0,
  ...over,
})

function deferred<T>() {
  let resolve!: (v: T) => void
  const promise = new Promise<T>((r) => (resolve = r))
  return { promise, resolve }
}

let host: FakeHost | undefined
afterEach(() => host?.restore())

const callsOf = (id: number) => host!.calls.filter((c) => c.id === id)

describe('TemplateList', () => {
  it('shows one card per template in the order the store gives', async () => {
    const at = new Date(2025, 2, 7, 9, 5).getTime() / 1000
    const field = {
      id: 'a',
      name: '姓名',
      content: '',
      x: 0,
      y: 0,
      fontSize: 20,
      bold: false,
      color: '#000000',
      align: 'left',
      width: 0,
      fontFamily: '',
    }
    host = installFakeHost({
      [LIST]: () => [
        tpl('2', { name: '新的奖状', paperWidth: 297, paperHeight: 210, fields: [field, field], updatedAt: at }),
        tpl('1', { name: '旧证书', fields: null }),
      ],
    })
    const w = mount(TemplateList)
    await nextTick()
    expect(w.text()).toContain('加载中…')
    expect(w.find('.empty').exists()).toBe(false)
    await flushPromises()
    const cards = w.findAll('.card')
    expect(cards).toHaveLength(2)
    expect(cards[0].find('.paper-chip').text()).toBe('297×210 mm')
    expect(cards[0].find('.card-name').attributes('title')).toBe('新的奖状')
    expect(cards[0].find('.card-meta').text()).toBe('2 个字段 · 2025-03-07 09:05')
    expect(cards[1].find('.paper-chip').text()).toBe('A4')
    expect(cards[1].find('.card-meta').text()).toBe('0 个字段 ·')
    expect(w.text()).not.toContain('加载中…')
    expect(w.find('.empty').exists()).toBe(false)
  })

  it.each([
    ['no templates', () => [], ''],
    ['a null reply', () => null, ''],
    ['a failed request', () => new FakeFailure('读取失败'), '读取失败'],
  ])('with %s shows the empty notice', async (_, reply, error) => {
    host = installFakeHost({ [LIST]: reply })
    const w = mount(TemplateList)
    await flushPromises()
    expect(w.find('.empty').text()).toBe('还没有模板，点击「新建模板」开始。')
    expect(w.findAll('.card')).toHaveLength(0)
    expect(w.find('.msg-error').exists()).toBe(error !== '')
    if (error) expect(w.find('.msg-error').text()).toBe(error)
  })

  it('hands create and edit to the frame', async () => {
    const t = tpl('1')
    host = installFakeHost({ [LIST]: () => [t] })
    const w = mount(TemplateList)
    await flushPromises()
    await w.find('.btn-create').trigger('click')
    await w.find('.btn-edit').trigger('click')
    expect(w.emitted('create')).toHaveLength(1)
    expect(w.emitted('edit')![0]).toEqual([t])
  })

  it('deletes only after confirmation, then fetches the list again', async () => {
    let stored = [tpl('1'), tpl('2', { name: '第二个' })]
    const pending = deferred<void>()
    host = installFakeHost({
      [LIST]: () => stored,
      [DELETE]: async (id: string) => {
        await pending.promise
        stored = stored.filter((t) => t.id !== id)
      },
    })
    const w = mount(TemplateList)
    await flushPromises()

    await w.findAll('.btn-delete')[1].trigger('click')
    expect(w.find('.dialog-text').text()).toBe('确认删除模板「第二个」？此操作不可恢复。')
    await w.find('.btn-cancel').trigger('click')
    expect(w.find('.dialog').exists()).toBe(false)
    expect(callsOf(DELETE)).toHaveLength(0)

    await w.findAll('.btn-delete')[1].trigger('click')
    await w.find('.btn-confirm').trigger('click')
    await flushPromises()
    const confirm = w.find('.btn-confirm')
    expect(confirm.text()).toBe('删除中…')
    expect(confirm.attributes('disabled')).toBeDefined()
    expect(w.findAll('.card')).toHaveLength(2)

    pending.resolve()
    await flushPromises()
    expect(callsOf(DELETE)[0].args).toEqual(['2'])
    expect(w.find('.dialog').exists()).toBe(false)
    expect(callsOf(LIST)).toHaveLength(2)
    expect(w.findAll('.card').map((c) => c.find('.card-name').text())).toEqual(['模板1'])
  })

  it('closes the dialog on the mask while deleting; the delete still ends in a fresh list', async () => {
    const pending = deferred<void>()
    host = installFakeHost({ [LIST]: () => [tpl('1')], [DELETE]: () => pending.promise })
    const w = mount(TemplateList)
    await flushPromises()
    await w.find('.btn-delete').trigger('click')
    await w.find('.dialog').trigger('click')
    expect(w.find('.dialog').exists()).toBe(true)
    await w.find('.btn-confirm').trigger('click')
    await w.find('.mask').trigger('mousedown')
    await w.find('.mask').trigger('click')
    expect(w.find('.dialog').exists()).toBe(false)
    pending.resolve()
    await flushPromises()
    expect(callsOf(LIST)).toHaveLength(2)
  })

  it.each([
    ['succeeds', () => undefined, 2],
    ['fails', () => new FakeFailure('磁盘已满'), 1],
  ])('keeps the dialog of another card open when an earlier delete %s', async (_, outcome, lists) => {
    const pending = deferred<void>()
    host = installFakeHost({
      [LIST]: () => [tpl('1'), tpl('2', { name: '第二个' })],
      [DELETE]: async () => {
        await pending.promise
        return outcome()
      },
    })
    const w = mount(TemplateList)
    await flushPromises()
    await w.findAll('.btn-delete')[0].trigger('click')
    await w.find('.btn-confirm').trigger('click')
    await w.find('.btn-cancel').trigger('click')
    await w.findAll('.btn-delete')[1].trigger('click')

    pending.resolve()
    await flushPromises()
    expect(callsOf(DELETE).map((c) => c.args)).toEqual([['1']])
    expect(callsOf(LIST)).toHaveLength(lists)
    expect(w.find('.dialog-text').text()).toBe('确认删除模板「第二个」？此操作不可恢复。')
    const confirm = w.find('.btn-confirm')
    expect(confirm.text()).toBe('确认删除')
    await confirm.trigger('click')
    await flushPromises()
    expect(callsOf(DELETE).map((c) => c.args)).toEqual([['1'], ['2']])
  })

  it('shows a failed delete, closes the dialog and keeps the list', async () => {
    host = installFakeHost({ [LIST]: () => [tpl('1')], [DELETE]: () => new FakeFailure('磁盘已满') })
    const w = mount(TemplateList)
    await flushPromises()
    await w.find('.btn-delete').trigger('click')
    await w.find('.btn-confirm').trigger('click')
    await flushPromises()
    expect(w.find('.msg-error').text()).toBe('磁盘已满')
    expect(w.find('.dialog').exists()).toBe(false)
    expect(w.findAll('.card')).toHaveLength(1)
    expect(callsOf(LIST)).toHaveLength(1)
  })

  it('reports an export, says nothing on cancel and shows a failure', async () => {
    const replies: unknown[] = [
      '/home/op/证书 名单.xlsx',
      '',
      new FakeFailure('模板还没有字段，请先添加字段'),
      '/tmp/b.xlsx',
    ]
    host = installFakeHost({ [LIST]: () => [tpl('7')], [EXPORT]: () => replies.shift() })
    const w = mount(TemplateList)
    await flushPromises()
    const exportOnce = async () => {
      await w.find('.btn-export').trigger('click')
      await flushPromises()
    }

    await exportOnce()
    expect(callsOf(EXPORT)[0].args).toEqual(['7'])
    expect(w.find('.msg-ok').text()).toBe('已导出：/home/op/证书 名单.xlsx')

    await exportOnce()
    expect(w.find('.msg-ok').exists()).toBe(false)
    expect(w.find('.msg-error').exists()).toBe(false)

    await exportOnce()
    expect(w.find('.msg-error').text()).toBe('模板还没有字段，请先添加字段')
    expect(w.find('.msg-ok').exists()).toBe(false)

    await exportOnce()
    expect(w.find('.msg-error').exists()).toBe(false)
    expect(w.find('.msg-ok').text()).toBe('已导出：/tmp/b.xlsx')
  })

  it('copies a template under a new id as "<名称> 副本", stores it and lists it, opening nothing', async () => {
    const field = {
      id: 'a',
      name: '姓名',
      content: '',
      x: 30,
      y: 50,
      fontSize: 24,
      bold: true,
      color: '#000000',
      align: 'center',
      width: 60,
      fontFamily: 'KaiTi',
      shrinkToFit: true,
    }
    const original = tpl('7', {
      name: '全程奖状',
      paperWidth: 297,
      paperHeight: 210,
      background: '#fffbe6',
      backgroundImage: 'bg-1.png',
      fields: [field],
      updatedAt: 5,
    })
    // A member this page does not know travels with the copy.
    const stored: Template[] = [{ ...original, stamp: { round: true } } as Template]
    const save = deferred<void>()
    host = installFakeHost({
      [LIST]: () => stored.map((t) => ({ ...t })),
      [NEW]: () => tpl('99', { name: '新模板' }),
      [SAVE]: async (t: Template) => {
        await save.promise
        stored.unshift({ ...t, updatedAt: 6 })
        return t
      },
    })
    const w = mount(TemplateList)
    await flushPromises()
    expect(w.find('.btn-copy').attributes('title')).toBe('复制模板，副本名为「全程奖状 副本」')
    await w.find('.btn-copy').trigger('click')
    await flushPromises()
    // busy until stored: a second click makes no second copy
    expect(w.find('.btn-copy').text()).toBe('复制中…')
    await w.find('.btn-copy').trigger('click')
    save.resolve()
    await flushPromises()

    expect(callsOf(SAVE)).toHaveLength(1)
    const copy = callsOf(SAVE)[0].args[0] as Template
    expect(copy).toEqual({ ...stored[1], id: '99', name: '全程奖状 副本', updatedAt: 0 })
    expect(copy.fields![0]).not.toBe(original.fields![0])
    expect(w.findAll('.card-name').map((n) => n.text())).toEqual(['全程奖状 副本', '全程奖状'])
    expect(w.find('.msg-ok').text()).toBe('已复制为「全程奖状 副本」')
    expect(w.emitted('edit')).toBeUndefined()
    expect(w.find('.btn-copy').text()).toBe('复制')
  })

  it('shows a failed copy and keeps the list', async () => {
    host = installFakeHost({
      [LIST]: () => [tpl('7')],
      [NEW]: () => tpl('99'),
      [SAVE]: () => new FakeFailure('模板无法保存'),
    })
    const w = mount(TemplateList)
    await flushPromises()
    await w.find('.btn-copy').trigger('click')
    await flushPromises()
    expect(w.find('.msg-error').text()).toBe('模板无法保存')
    expect(w.findAll('.card')).toHaveLength(1)
  })

  it('draws each card’s sheet in small: its shape, colour, picture and field boxes', async () => {
    const field = (id: string, x: number, y: number) => ({
      id,
      name: '姓名',
      content: '',
      x,
      y,
      fontSize: 20,
      bold: false,
      color: '',
      align: 'left',
      width: 0,
      fontFamily: '',
    })
    host = installFakeHost({
      [LIST]: () => [
        tpl('1', { paperWidth: 297, paperHeight: 210, background: '#fef3c7', fields: [field('a', 20, 30)] }),
        tpl('2', { backgroundImage: 'bg-2.png', fields: [field('a', 10, 10), field('b', 10, 40)] }),
      ],
      [METHOD_IDS.TemplateService.GetBackgroundImage]: () => 'data:image/png;base64,AAAA',
    })
    const w = mount(TemplateList)
    await flushPromises()
    const thumbs = w.findAll('.card-top svg.thumb')
    expect(thumbs.map((t) => t.attributes('viewBox'))).toEqual(['0 0 297 210', '0 0 210 297'])
    expect(thumbs[0].find('.thumb-paper').attributes('fill')).toBe('#fef3c7')
    expect(thumbs[1].find('.thumb-paper').attributes('fill')).toBe('#ffffff')
    expect(thumbs.map((t) => t.findAll('.thumb-field').map((r) => [r.attributes('x'), r.attributes('y')]))).toEqual([
      [['20', '30']],
      [
        ['10', '10'],
        ['10', '40'],
      ],
    ])
    expect(thumbs[0].find('.thumb-picture').exists()).toBe(false)
    expect(thumbs[1].find('.thumb-picture').exists()).toBe(true)
  })
})
