import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import App from '../App.vue'
import PrintPage from '../features/print/PrintPage.vue'
import TemplateEditor from '../features/editor/TemplateEditor.vue'
import TemplateList from '../features/templates/TemplateList.vue'
import { FakeFailure, installFakeHost, type FakeHandler, type FakeHost } from '../api/fake'
import { METHOD_IDS } from '../api/methods'
import type { Template, UserInfo } from '../api/types'
import { createPinia } from 'pinia'
import { ASSISTANT_URL } from '../features/frame/frame'
import { DEFAULT_SERVER_URL } from '../stores/session'

const ID = { ...METHOD_IDS.AuthService, ...METHOD_IDS.TemplateService }

const userRecord = (over: Partial<UserInfo> = {}): UserInfo => ({
  id: 7,
  mail: 'li@example.com',
  name: '李雷',
  schoolId: 1,
  schoolName: '一中',
  mobile: '',
  roleType: 2,
  roleId: 'r2',
  roleName: '裁判长',
  token: 'tok',
  ...over,
})

const tpl = (id: string, name = '奖状'): Template => ({
  id,
  name,
  paperWidth: 297,
  paperHeight: 210,
  background: '',
  fields: [],
  updatedAt: 1,
})

function deferred<T>() {
  let resolve!: (v: T) => void
  const promise = new Promise<T>((r) => (resolve = r))
  return { promise, resolve }
}

let host: FakeHost | null = null
let wrapper: VueWrapper | null = null

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  host?.restore()
  host = null
  vi.useRealTimers()
})

// A host that stores addresses like the real one: trimmed, no trailing "/".
function defaultHandlers(): Record<number, FakeHandler> {
  let stored = 'http://10.0.0.5:8081'
  return {
    [ID.GetServerURL]: () => stored,
    [ID.SetServerURL]: (a: string) => (stored = a.trim().replace(/\/+$/, '') || DEFAULT_SERVER_URL),
    [ID.Login]: () => userRecord(),
    [ID.Logout]: () => ({}),
    [ID.NewTemplate]: () => tpl('new-1', '新模板'),
  }
}

async function start(over: Record<number, FakeHandler> = {}) {
  host = installFakeHost({ ...defaultHandlers(), ...over })
  wrapper = mount(App, {
    attachTo: document.body,
    global: { plugins: [createPinia()], stubs: { PrintPage: true, TemplateList: true, TemplateEditor: true } },
  })
  await flushPromises()
  return wrapper
}

const callsOf = (id: number) => host!.calls.filter((c) => c.id === id).map((c) => c.args)

async function typeCredentials(w: VueWrapper, mail: string, password: string) {
  await w.find('input[type="email"]').setValue(mail)
  await w.find('input[type="password"]').setValue(password)
}

async function login(w: VueWrapper, mail = 'li@example.com', password = 'secret') {
  await typeCredentials(w, mail, password)
  await w.find('form').trigger('submit')
  await flushPromises()
}

async function openDialog(w: VueWrapper) {
  await w.find('.config-btn').trigger('click')
  return w.find('.config-modal input')
}

describe('login screen', () => {
  it('starts with the stored address, or the default when the host cannot say', async () => {
    let w = await start()
    expect((await openDialog(w)).element).toHaveProperty('value', 'http://10.0.0.5:8081')
    w.unmount()
    host!.restore()

    w = await start({ [ID.GetServerURL]: () => new FakeFailure('boom') })
    const input = await openDialog(w)
    expect(input.element).toHaveProperty('value', DEFAULT_SERVER_URL)
    expect(input.attributes('placeholder')).toBe(DEFAULT_SERVER_URL)
    expect(input.attributes('autocomplete')).toBe('off')
  })

  it('refuses blank credentials without calling the host', async () => {
    const w = await start()
    for (const [mail, pw] of [
      ['   ', 'pw'],
      ['li@example.com', ''],
    ]) {
      await login(w, mail, pw)
      expect(w.find('.error').text()).toBe('请输入邮箱和密码')
    }
    expect(callsOf(ID.SetServerURL)).toEqual([])
    expect(callsOf(ID.Login)).toEqual([])
  })

  it('saves the address as typed, logs in with the trimmed mail and shows the operator', async () => {
    const w = await start()
    const input = await openDialog(w)
    await input.setValue('  http://srv:9000// ')
    await w.find('.config-cancel').trigger('click')
    await login(w, '  li@example.com ', ' pw ')

    expect(callsOf(ID.SetServerURL)).toEqual([['  http://srv:9000// ']])
    expect(callsOf(ID.Login)).toEqual([['li@example.com', ' pw ']])
    expect(w.find('.login-wrap').exists()).toBe(false)
    expect(w.find('.user-name').text()).toBe('李雷')
    expect(w.find('.role-pill').text()).toBe('裁判长')
    expect(w.find('.logout').text()).toBe('退出登录')
    expect(w.find('.offline-badge').exists()).toBe(false)
  })

  it('names a nameless operator by mail and drops an empty role pill', async () => {
    const w = await start({ [ID.Login]: () => userRecord({ name: '', roleName: '' }) })
    await login(w)
    expect(w.find('.user-name').text()).toBe('li@example.com')
    expect(w.find('.role-pill').exists()).toBe(false)
  })

  it('locks the button while a login is in flight and shows a failure with the fields kept', async () => {
    const answer = deferred<unknown>()
    const w = await start({ [ID.Login]: () => answer.promise })
    await login(w, 'li@example.com', 'pw')
    const btn = w.find('button.btn')
    expect(btn.text()).toBe('登录中…')
    expect(btn.attributes('disabled')).toBeDefined()
    await w.find('form').trigger('submit')
    await flushPromises()
    expect(callsOf(ID.Login)).toHaveLength(1)

    answer.resolve(new FakeFailure('无法连接服务器（http://10.0.0.5:8081），请检查服务地址'))
    await flushPromises()
    expect(w.find('.error').text()).toBe('无法连接服务器（http://10.0.0.5:8081），请检查服务地址')
    expect(btn.text()).toBe('登录')
    expect(btn.attributes('disabled')).toBeUndefined()
    expect(w.find('input[type="email"]').element).toHaveProperty('value', 'li@example.com')
    expect(w.find('input[type="password"]').element).toHaveProperty('value', 'pw')
  })

  it('shows a failed address save during login and does not try to log in', async () => {
    const w = await start({ [ID.SetServerURL]: () => new FakeFailure('存不下') })
    await login(w)
    expect(w.find('.error').text()).toBe('存不下')
    expect(callsOf(ID.Login)).toEqual([])
  })

  it('marks the form fields for the browser', async () => {
    const w = await start()
    const mail = w.find('input[type="email"]')
    const pw = w.find('input[type="password"]')
    expect([mail.attributes('placeholder'), mail.attributes('autocomplete')]).toEqual(['请输入登录邮箱', 'username'])
    expect([pw.attributes('placeholder'), pw.attributes('autocomplete')]).toEqual(['请输入密码', 'current-password'])
  })
})

describe('server-address dialog', () => {
  it('shows the stored form, confirms, and closes 700 ms later', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const w = await start()
    const input = await openDialog(w)
    await input.setValue('  http://srv:9000/// ')
    await w.find('.config-save').trigger('click')
    await flushPromises()

    expect(callsOf(ID.SetServerURL)).toEqual([['  http://srv:9000/// ']])
    expect(input.element).toHaveProperty('value', 'http://srv:9000')
    expect(w.find('.config-msg').text()).toBe('服务器地址已保存')
    vi.advanceTimersByTime(699)
    await flushPromises()
    expect(w.find('.config-modal').exists()).toBe(true)
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(w.find('.config-modal').exists()).toBe(false)

    await openDialog(w)
    expect(w.find('.config-msg').exists()).toBe(false)
  })

  it('keeps the dialog open with the failure and disables saving while in flight', async () => {
    const answer = deferred<unknown>()
    const w = await start({ [ID.SetServerURL]: () => answer.promise })
    await openDialog(w)
    await w.find('.config-save').trigger('click')
    await flushPromises()
    expect(w.find('.config-save').text()).toBe('保存中…')
    expect(w.find('.config-save').attributes('disabled')).toBeDefined()
    answer.resolve(new FakeFailure('写入失败'))
    await flushPromises()
    expect(w.find('.config-msg').text()).toBe('写入失败')
    expect(w.find('.config-save').text()).toBe('保存')
    expect(w.find('.config-modal').exists()).toBe(true)
  })

  it('closes on the dimmed area but not on a click inside the box', async () => {
    const w = await start()
    await openDialog(w)
    await w.find('.config-modal').trigger('mousedown')
    await w.find('.config-modal').trigger('click')
    expect(w.find('.config-modal').exists()).toBe(true)
    // A press inside that is released over the mask keeps it open too.
    await w.find('.config-modal input').trigger('mousedown')
    await w.find('.config-mask').trigger('click')
    expect(w.find('.config-modal').exists()).toBe(true)
    await w.find('.config-mask').trigger('mousedown')
    await w.find('.config-mask').trigger('click')
    expect(w.find('.config-mask').exists()).toBe(false)
    expect(callsOf(ID.SetServerURL)).toEqual([])
  })

  it('does not let an old close timer shut a dialog opened again', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const w = await start()
    await openDialog(w)
    await w.find('.config-save').trigger('click')
    await flushPromises()
    await w.find('.config-cancel').trigger('click')
    await openDialog(w)
    vi.advanceTimersByTime(1000)
    await flushPromises()
    expect(w.find('.config-modal').exists()).toBe(true)
  })

  it('can be saved while a login is in flight', async () => {
    const answer = deferred<unknown>()
    const w = await start({ [ID.Login]: () => answer.promise })
    await login(w)
    const input = await openDialog(w)
    await input.setValue('http://other:1/')
    await w.find('.config-save').trigger('click')
    await flushPromises()
    expect(w.find('.config-msg').text()).toBe('服务器地址已保存')
    answer.resolve(userRecord())
    await flushPromises()
    expect(w.find('.app').exists()).toBe(true)
  })
})

describe('leaving the main frame', () => {
  it('works offline with no call and goes back the same way', async () => {
    const w = await start()
    await login(w, '', '')
    expect(w.find('.error').exists()).toBe(true)
    await w.find('.offline-btn').trigger('click')
    const before = host!.calls.length

    expect(w.find('.offline-badge').text()).toBe('脱机模式')
    expect(w.find('.user-name').exists()).toBe(false)
    expect(w.find('.logout').text()).toBe('返回登录')
    await w.find('.logout').trigger('click')
    await flushPromises()
    expect(w.find('.login-wrap').exists()).toBe(true)
    expect(w.find('.error').exists()).toBe(false)
    expect(host!.calls.length).toBe(before)
  })

  it('logs out keeping the mail, emptying the password and keeping menu and view', async () => {
    const w = await start({ [ID.Logout]: () => new FakeFailure('server gone') })
    await login(w, 'li@example.com', 'secret')
    expect(w.findComponent(PrintPage).exists()).toBe(false)
    await w.findAll('.nav-item')[0].trigger('click')
    expect(w.findComponent(PrintPage).exists()).toBe(true)
    await w.find('.logout').trigger('click')
    await flushPromises()

    expect(callsOf(ID.Logout)).toEqual([[]])
    expect(w.find('input[type="email"]').element).toHaveProperty('value', 'li@example.com')
    expect(w.find('input[type="password"]').element).toHaveProperty('value', '')
    await login(w, 'li@example.com', 'again')
    expect(w.findAll('.nav-item')[0].classes()).toContain('active')
    expect(w.findComponent(PrintPage).exists()).toBe(true)
  })
})

describe('content area', () => {
  async function online() {
    const w = await start()
    await login(w)
    return w
  }

  it('starts on the template list with 配置模板 selected', async () => {
    const w = await online()
    const items = w.findAll('.nav-item')
    expect(items.map((i) => i.text())).toEqual(['打印证书', '配置模板'])
    expect(items[1].classes()).toContain('active')
    expect(w.findComponent(TemplateList).exists()).toBe(true)
  })

  it('edits from the print page with its sample, then creates without one', async () => {
    const w = await online()
    await w.findAll('.nav-item')[0].trigger('click')
    w.findComponent(PrintPage).vm.$emit('edit-template', tpl('t1'), { f1: '王五' }, '第 3 行')
    await flushPromises()

    expect(w.findAll('.nav-item')[1].classes()).toContain('active')
    let editor = w.findComponent(TemplateEditor)
    expect(editor.props()).toMatchObject({ template: tpl('t1'), sampleData: { f1: '王五' }, sampleSource: '第 3 行' })

    editor.vm.$emit('back')
    await flushPromises()
    w.findComponent(TemplateList).vm.$emit('create')
    await flushPromises()
    expect(callsOf(ID.NewTemplate)).toEqual([[]])
    editor = w.findComponent(TemplateEditor)
    expect(editor.props()).toMatchObject({ template: tpl('new-1', '新模板'), sampleData: {}, sampleSource: '' })
  })

  it('edits from the list with no sample and returns to the list on save', async () => {
    const w = await online()
    w.findComponent(TemplateList).vm.$emit('edit', tpl('t2'))
    await flushPromises()
    const editor = w.findComponent(TemplateEditor)
    expect(editor.props()).toMatchObject({ template: tpl('t2'), sampleData: {}, sampleSource: '' })
    editor.vm.$emit('saved')
    await flushPromises()
    expect(w.findComponent(TemplateEditor).exists()).toBe(false)
    expect(w.findComponent(TemplateList).exists()).toBe(true)
  })

  it('shows a fresh editor on the same template after a switch of menu', async () => {
    const w = await online()
    w.findComponent(TemplateList).vm.$emit('edit', tpl('t3'))
    await flushPromises()
    const first = w.findComponent(TemplateEditor).vm
    await w.findAll('.nav-item')[0].trigger('click')
    expect(w.findComponent(TemplateEditor).exists()).toBe(false)
    await w.findAll('.nav-item')[1].trigger('click')
    const again = w.findComponent(TemplateEditor)
    expect(again.vm).not.toBe(first)
    expect(again.props('template')).toEqual(tpl('t3'))
  })

  it('creates the list anew each time it is shown', async () => {
    const w = await online()
    const first = w.findComponent(TemplateList).vm
    await w.findAll('.nav-item')[0].trigger('click')
    await w.findAll('.nav-item')[1].trigger('click')
    expect(w.findComponent(TemplateList).vm).not.toBe(first)
  })

  it('keeps a failed NewTemplate for the login screen', async () => {
    const w = await start({ [ID.NewTemplate]: () => new FakeFailure('模板文件损坏') })
    await login(w)
    w.findComponent(TemplateList).vm.$emit('create')
    await flushPromises()
    expect(w.findComponent(TemplateList).exists()).toBe(true)
    await w.find('.logout').trigger('click')
    await flushPromises()
    expect(w.find('.error').text()).toBe('模板文件损坏')
  })

  it('opens a new template from the print page when there is none yet', async () => {
    const w = await online()
    await w.findAll('.nav-item')[0].trigger('click')
    w.findComponent(PrintPage).vm.$emit('create-template')
    await flushPromises()
    expect(callsOf(ID.NewTemplate)).toEqual([[]])
    expect(w.findAll('.nav-item')[1].classes()).toContain('active')
    expect(w.findComponent(TemplateEditor).props('template')).toEqual(tpl('new-1', '新模板'))
  })

  it('opens the assistant site from the footer', async () => {
    const w = await online()
    const link = w.find('.footer-link')
    expect(link.text()).toBe('Varnelo训练助手')
    await link.trigger('click')
    await flushPromises()
    expect(host!.opened).toEqual([ASSISTANT_URL])
  })
})

describe('leaving the editor', () => {
  async function editing(dirty: boolean) {
    const w = await start()
    await login(w)
    w.findComponent(TemplateList).vm.$emit('edit', tpl('t1'))
    await flushPromises()
    if (dirty) w.findComponent(TemplateEditor).vm.$emit('update:dirty', true)
    await flushPromises()
    return w
  }
  const ways: [string, (w: VueWrapper) => Promise<unknown>, (w: VueWrapper) => boolean][] = [
    [
      '返回',
      async (w) => w.findComponent(TemplateEditor).vm.$emit('back'),
      (w) => w.findComponent(TemplateList).exists(),
    ],
    ['the other menu', (w) => w.findAll('.nav-item')[0].trigger('click'), (w) => w.findComponent(PrintPage).exists()],
    ['退出登录', (w) => w.find('.logout').trigger('click'), (w) => w.find('.login-wrap').exists()],
  ]

  it.each(ways)('by %s with unsaved changes asks first, and 继续编辑 stays', async (_, leave, left) => {
    const w = await editing(true)
    await leave(w)
    await flushPromises()
    expect(w.find('.leave-dialog .modal-title').text()).toBe('有未保存的修改，确定离开吗？')
    expect(w.findAll('.leave-dialog button').map((b) => b.text())).toEqual(['继续编辑', '离开'])
    expect(left(w)).toBe(false)
    await w.find('.leave-stay').trigger('click')
    expect(w.find('.leave-dialog').exists()).toBe(false)
    expect(w.findComponent(TemplateEditor).exists()).toBe(true)
    expect(callsOf(ID.Logout)).toEqual([])

    await leave(w)
    await flushPromises()
    await w.find('.leave-go').trigger('click')
    await flushPromises()
    expect(left(w)).toBe(true)
  })

  it.each(ways)('by %s without changes asks nothing', async (_, leave, left) => {
    const w = await editing(false)
    await leave(w)
    await flushPromises()
    expect(w.find('.leave-dialog').exists()).toBe(false)
    expect(left(w)).toBe(true)
  })

  it('does not ask again on the way back to an editor left with 离开', async () => {
    const w = await editing(true)
    await w.findAll('.nav-item')[0].trigger('click')
    await w.find('.leave-go').trigger('click')
    await w.findAll('.nav-item')[1].trigger('click')
    await w.findAll('.nav-item')[0].trigger('click')
    expect(w.find('.leave-dialog').exists()).toBe(false)
    expect(w.findComponent(PrintPage).exists()).toBe(true)
  })
})
