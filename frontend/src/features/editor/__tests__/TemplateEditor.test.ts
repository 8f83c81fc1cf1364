import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import TemplateEditor from '../TemplateEditor.vue'
import { FakeFailure, installFakeHost, type FakeHost } from '../../../api/fake'
import { METHOD_IDS } from '../../../api/methods'
import type { Template, TemplateField } from '../../../api/types'

const SAVE = METHOD_IDS.TemplateService.SaveTemplate

const field = (id: string, over: Partial<TemplateField> = {}): TemplateField => ({
  id,
  name: '姓名',
  content: '',
  x: 105,
  y: 148.5,
  fontSize: 20,
  bold: false,
  color: '#000000',
  align: 'left',
  width: 0,
  fontFamily: '',
  ...over,
})
const tpl = (over: Partial<Template> = {}): Template => ({
  id: '1700000000000000000',
  name: '新模板',
  paperWidth: 210,
  paperHeight: 297,
  background: '',
  fields: [field('a'), field('b', { name: '项目', content: '100米' })],
  updatedAt: 1,
  ...over,
})

// jsdom measures nothing; the test plays the container's size reports itself.
class FakeResizeObserver {
  static last: FakeResizeObserver | null = null
  observed: Element[] = []
  disconnected = false
  constructor(private cb: ResizeObserverCallback) {
    FakeResizeObserver.last = this
  }
  observe(el: Element) {
    this.observed.push(el)
  }
  unobserve() {}
  disconnect() {
    this.disconnected = true
  }
  // The sheet fits the height too: a tall area leaves the width to decide.
  report(width: number, height = 100_000) {
    this.cb([{ contentRect: { width, height } } as ResizeObserverEntry], this as unknown as ResizeObserver)
  }
}

let host: FakeHost | undefined
let wrapper: VueWrapper | undefined
beforeEach(() => vi.stubGlobal('ResizeObserver', FakeResizeObserver))
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  host?.restore()
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

function open(t = tpl(), props: Record<string, unknown> = {}) {
  wrapper = mount(TemplateEditor, { props: { template: t, ...props }, attachTo: document.body })
  return wrapper
}
const px = (v: string | undefined) => parseFloat(v ?? 'NaN')
const styleOf = (w: VueWrapper, sel: string) => (w.find(sel).element as HTMLElement).style

describe('TemplateEditor preview', () => {
  it('draws A4 at 560 px until measured, then fits the container whole, never below 200 px high', async () => {
    const w = open()
    expect(px(styleOf(w, '.paper').width)).toBeCloseTo(560, 6)
    expect(px(styleOf(w, '.paper').height)).toBeCloseTo(792, 6)
    const first = w.findAll('.p-field')[0].element as HTMLElement
    expect(px(first.style.left)).toBeCloseTo(280, 6)
    expect(px(first.style.top)).toBeCloseTo(396, 6)
    expect(px(first.style.fontSize)).toBeCloseTo(18.82, 2)

    expect(FakeResizeObserver.last!.observed[0]).toBe(w.find('.preview-wrap').element)
    FakeResizeObserver.last!.report(420)
    await flushPromises()
    expect(px(styleOf(w, '.paper').width)).toBeCloseTo(420, 6)
    // a portrait sheet in a wide, low area is as high as the area
    FakeResizeObserver.last!.report(560, 297)
    await flushPromises()
    expect(px(styleOf(w, '.paper').height)).toBeCloseTo(297, 1)
    FakeResizeObserver.last!.report(120, 120)
    await flushPromises()
    expect(px(styleOf(w, '.paper').height)).toBeCloseTo(200, 1)

    const ro = FakeResizeObserver.last!
    w.unmount()
    wrapper = undefined
    expect(ro.disconnected).toBe(true)
  })

  it('zooms to 100 % (true size at 96 dpi), 200 %, by Ctrl+wheel in steps, and back to the window', async () => {
    const w = open()
    FakeResizeObserver.last!.report(420, 400)
    await flushPromises()
    const width = () => px(styleOf(w, '.paper').width)
    const zoomTo = async (label: string) => {
      await w
        .findAll('.zoom-btn')
        .find((b) => b.text() === label)!
        .trigger('click')
      await flushPromises()
    }
    expect(w.findAll('.zoom-btn').map((b) => [b.text(), b.classes('active')])).toEqual([
      ['适合窗口', true],
      ['100%', false],
      ['200%', false],
    ])
    const fitted = width()
    await zoomTo('100%')
    expect(width()).toBeCloseTo((210 * 96) / 25.4, 6)
    expect(w.find('.zoom-percent').text()).toBe('100%')
    // the container's size no longer changes the sheet
    FakeResizeObserver.last!.report(300, 300)
    await flushPromises()
    expect(width()).toBeCloseTo((210 * 96) / 25.4, 6)
    await zoomTo('200%')
    expect(width()).toBeCloseTo((2 * 210 * 96) / 25.4, 6)

    const wheel = async (deltaY: number, ctrlKey: boolean) => {
      const e = new WheelEvent('wheel', { deltaY, ctrlKey, bubbles: true, cancelable: true })
      w.find('.preview-area').element.dispatchEvent(e)
      await flushPromises()
      return e.defaultPrevented
    }
    expect(await wheel(-100, true)).toBe(true)
    expect(w.find('.zoom-percent').text()).toBe('300%')
    expect(await wheel(100, true)).toBe(true)
    expect(await wheel(100, true)).toBe(true)
    expect(w.find('.zoom-percent').text()).toBe('150%')
    // a plain wheel scrolls and leaves the zoom alone
    expect(await wheel(100, false)).toBe(false)
    expect(w.find('.zoom-percent').text()).toBe('150%')
    // a wider sheet keeps the zoom, not the picture's width
    await w.findAll('.orient')[1].trigger('click')
    await flushPromises()
    expect(width()).toBeCloseTo((1.5 * 297 * 96) / 25.4, 6)

    await zoomTo('适合窗口')
    FakeResizeObserver.last!.report(420, 400)
    await flushPromises()
    // the turned sheet now fits by its width
    expect(width()).toBeCloseTo(420, 6)
    expect(fitted).toBeCloseTo(400 * (210 / 297), 1)
  })

  it('shows the selected field’s place, takes a typed one, and follows the arrow keys', async () => {
    const w = open(tpl({ fields: [field('a', { x: 95.5, y: 62.5 }), field('b', { name: '项目' })] }))
    expect(w.find('.readout').exists()).toBe(false)
    expect(w.find('.readout-none').text()).toBe('选中字段后可输入位置')
    await w.findAll('.field-item')[0].trigger('click')
    expect(w.find('.readout').text()).toContain('mm')
    expect([inputValue(w, '.pos-x'), inputValue(w, '.pos-y')]).toEqual(['95.5', '62.5'])
    await w.find('.pos-x').setValue('100')
    await w.find('.pos-y').setValue('40.2')
    const first = w.findAll('.p-field')[0].element as HTMLElement
    expect(px(first.style.left)).toBeCloseTo(100 * (560 / 210), 6)
    ;(w.find('.preview-area').element as HTMLElement).focus()
    press('ArrowLeft')
    await flushPromises()
    expect(inputValue(w, '.pos-x')).toBe('99.9')
    expect(w.find('.preview-hint').text()).toMatch(/方向键.*Ctrl\+Z/)
  })

  it('shows sample values, else content, else name, and names the sample source', () => {
    const t = tpl({ fields: [field('a'), field('b', { content: '固定' }), field('c', { name: '单位' })] })
    const w = open(t, { sampleData: { a: '张三', b: '', c: '' }, sampleSource: '第 3 行' })
    expect(w.findAll('.p-field').map((f) => f.text())).toEqual(['张三', '固定', '单位'])
    expect(w.find('.sample-notice').text()).toBe('示例数据：来自 第 3 行')
  })

  it('has no sample notice without a sample source, and a white sheet without background', () => {
    const w = open()
    expect(w.find('.sample-notice').exists()).toBe(false)
    expect(styleOf(w, '.paper').background).toMatch(/#ffffff|rgb\(255, 255, 255\)/)
  })
})

describe('TemplateEditor editing', () => {
  it('works on a copy: the template handed in never changes', async () => {
    const t = tpl()
    const before = JSON.parse(JSON.stringify(t))
    const w = open(t)
    await w.find('.name-input').setValue('改过的名字')
    await w.findAll('.orient')[1].trigger('click')
    await w.findAll('.btn-remove')[0].trigger('click')
    expect(t).toEqual(before)
  })

  it('turns the sheet and highlights orientation and presets', async () => {
    const w = open()
    const orient = () => w.findAll('.orient').map((b) => b.classes('active'))
    const presets = () =>
      w
        .findAll('.preset')
        .filter((b) => b.classes('active'))
        .map((b) => b.text())
    expect(orient()).toEqual([true, false])
    expect(presets()).toEqual(['A4'])

    await w.findAll('.orient')[1].trigger('click')
    expect((w.find('.paper-width').element as HTMLInputElement).value).toBe('297')
    expect(orient()).toEqual([false, true])
    expect(presets()).toEqual([])
    // the sheet is rescaled to the same width; fields keep their millimetres
    expect(px(styleOf(w, '.paper').width)).toBeCloseTo(560, 6)
    expect(px((w.findAll('.p-field')[0].element as HTMLElement).style.left)).toBeCloseTo((105 * 560) / 297, 6)

    await w.findAll('.preset')[1].trigger('click')
    expect(presets()).toEqual(['A5'])
    expect(orient()).toEqual([true, false])
  })

  it('toggles the background between none and white', async () => {
    const w = open()
    expect(w.find('.bg-value').text()).toBe('透明')
    expect(w.find('.bg-color').exists()).toBe(false)
    await w.find('.bg-toggle').setValue(true)
    expect(w.find('.bg-value').text()).toBe('#ffffff')
    await w.find('.bg-color').setValue('#fef3c7')
    expect(styleOf(w, '.paper').background).toMatch(/#fef3c7|rgb\(254, 243, 199\)/)
    await w.find('.bg-toggle').setValue(false)
    expect(w.find('.bg-value').text()).toBe('透明')
  })

  it('adds the first new field at the centre, the next below it, and selects each', async () => {
    const w = open(tpl({ fields: null, paperWidth: 148, paperHeight: 210 }))
    expect(w.find('.empty-fields').text()).toBe('暂无字段，点击「添加」选择预设字段。')
    await w.find('.btn-toggle-presets').trigger('click')
    expect(w.find('.btn-toggle-presets').text()).toBe('收起')
    expect(w.findAll('.chip')).toHaveLength(10)
    await w.findAll('.chip')[4].trigger('click')
    expect(w.find('.presets').exists()).toBe(false)
    expect(w.find('.btn-toggle-presets').text()).toBe('+ 添加')

    await w.find('.btn-toggle-presets').trigger('click')
    await w.find('.custom-name').setValue('\u3000  ')
    await w.find('.btn-add-custom').trigger('click')
    expect(w.findAll('.field-item')).toHaveLength(1)
    expect((w.find('.custom-name').element as HTMLInputElement).value).toBe('\u3000  ')

    await w.find('.custom-name').setValue('  获奖等级 ')
    await w.find('.custom-name').trigger('keydown', { key: 'Enter' })
    const items = w.findAll('.field-item')
    expect(items.map((i) => i.find('.field-name').text())).toEqual(['名次', '获奖等级'])
    expect(items.map((i) => i.classes('selected'))).toEqual([false, true])
    expect(items[1].find('.field-content').text()).toBe('(空)')
    const box = w.findAll('.p-field')[1].element as HTMLElement
    expect(box.classList.contains('selected')).toBe(true)
    expect(px(box.style.left)).toBeCloseTo((74 * 560) / 148, 6)
    // jsdom draws nothing, so the line is the guess for 20 pt: 10.6 mm, to the next whole mm
    expect(px(box.style.top)).toBeCloseTo((116 * 560) / 148, 6)
  })

  it('removes a field from the list without selecting it', async () => {
    const w = open()
    await w.findAll('.field-item')[1].trigger('click')
    await w.findAll('.btn-remove')[0].trigger('click')
    const items = w.findAll('.field-item')
    expect(items.map((i) => i.find('.field-name').text())).toEqual(['项目'])
    expect(items[0].classes('selected')).toBe(true)
    await w.findAll('.btn-remove')[0].trigger('click')
    expect(w.findAll('.p-field')).toHaveLength(0)
  })
})

describe('TemplateEditor field dialog', () => {
  it('edits the field directly; 取消 keeps the change', async () => {
    const w = open()
    await w.findAll('.field-item')[1].trigger('dblclick')
    expect(w.find('.modal-title').text()).toBe('编辑字段')
    await w.find('.f-content').setValue('跳远')
    await w.find('.f-x').setValue('12.5')
    await w.find('.f-font').setValue('KaiTi')
    await w.find('.f-align').setValue('right')
    await w.find('.f-bold').setValue(true)
    const box = w.findAll('.p-field')[1].element as HTMLElement
    expect(box.textContent).toBe('跳远')
    expect(px(box.style.left)).toBeCloseTo((12.5 * 560) / 210, 6)
    expect(box.style.fontFamily).toBe('KaiTi')
    expect(box.style.textAlign).toBe('right')
    expect(box.style.fontWeight).toBe('700')
    await w.find('.btn-cancel').trigger('click')
    expect(w.find('.modal').exists()).toBe(false)
    expect(w.findAll('.field-item')[1].find('.field-content').text()).toBe('跳远')
    expect(w.findAll('.field-item')[1].classes('selected')).toBe(true)
  })

  it('opens from the sheet, closes on the mask, and 删除字段 removes the field', async () => {
    const w = open()
    await w.findAll('.p-field')[0].trigger('dblclick')
    await w.find('.modal').trigger('click')
    expect(w.find('.modal').exists()).toBe(true)
    await w.find('.mask').trigger('mousedown')
    await w.find('.mask').trigger('click')
    expect(w.find('.modal').exists()).toBe(false)

    await w.findAll('.p-field')[0].trigger('dblclick')
    await w.find('.btn-delete-field').trigger('click')
    expect(w.find('.modal').exists()).toBe(false)
    expect(w.findAll('.field-item').map((i) => i.find('.field-name').text())).toEqual(['项目'])
    // nothing is selected any more, so a plain click does not bring the dialog back
    await w.findAll('.field-item')[0].trigger('click')
    expect(w.find('.modal').exists()).toBe(false)
  })
})

describe('TemplateEditor dragging', () => {
  it('moves the field by pointer distance over scale, rounded to 0.1 mm, until release', async () => {
    const w = open(tpl({ fields: [field('a', { x: 10, y: 20 })] }))
    FakeResizeObserver.last!.report(630) // scale 3
    await flushPromises()
    const box = w.find('.p-field')
    const down = new MouseEvent('mousedown', { clientX: 100, clientY: 100, bubbles: true, cancelable: true })
    box.element.dispatchEvent(down)
    expect(down.defaultPrevented).toBe(true)
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 110, clientY: 95 }))
    await flushPromises()
    await w.findAll('.field-item')[0].trigger('dblclick')
    expect((w.find('.f-x').element as HTMLInputElement).value).toBe('13.3')
    expect((w.find('.f-y').element as HTMLInputElement).value).toBe('18.3')
    await w.find('.btn-done').trigger('click')

    window.dispatchEvent(new MouseEvent('mouseup'))
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 400, clientY: 400 }))
    await flushPromises()
    expect(px((box.element as HTMLElement).style.left)).toBeCloseTo(13.3 * 3, 6)
    expect(w.find('.field-item').classes('selected')).toBe(true)
  })
})

describe('TemplateEditor codes and pictures', () => {
  it('adds a QR code from the list, sizes it square with its handle, and edits its own settings', async () => {
    const w = open(tpl({ fields: [] }), { sampleData: { '{证书编号}': 'VR2026-000123' } })
    FakeResizeObserver.last!.report(630) // scale 3
    await flushPromises()
    await w.find('.btn-toggle-presets').trigger('click')
    await w.find('.add-qrcode').trigger('click')
    const f = () => (w.vm as unknown as { tpl: Template }).tpl.fields![0]
    expect(f()).toMatchObject({ kind: 'qrcode', name: '二维码', content: '{证书编号}', width: 25, ecLevel: 'M' })
    // The sample record fills the pattern: the code drawn is the number's.
    expect(w.find('.p-code svg path').exists()).toBe(true)

    const handle = w.find('.size-handle')
    handle.element.dispatchEvent(new MouseEvent('mousedown', { clientX: 100, clientY: 100, bubbles: true }))
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 115, clientY: 160 }))
    window.dispatchEvent(new MouseEvent('mouseup'))
    await flushPromises()
    expect([f().width, f().height]).toEqual([30, undefined])
    expect(px(styleOf(w, '.p-code').height)).toBeCloseTo(30 * 3, 6)

    await w.findAll('.field-item')[0].trigger('dblclick')
    expect(w.find('.f-size').exists()).toBe(false)
    expect(w.find('.f-font').exists()).toBe(false)
    await w.find('.f-ec-level').setValue('H')
    expect(f().ecLevel).toBe('H')
  })
})

describe('TemplateEditor saving', () => {
  it('saves the working copy, shows 已保存 and sends saved 400 ms later', async () => {
    vi.useFakeTimers()
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    host = installFakeHost({
      [SAVE]: async (t: Template) => {
        await gate
        return t
      },
    })
    const w = open()
    await w.find('.name-input').setValue('  运动会证书')
    await w.find('.btn-save').trigger('click')
    await flushPromises()
    expect(w.find('.btn-save').text()).toBe('保存中…')
    expect(w.find('.btn-save').attributes('disabled')).toBeDefined()

    release()
    await flushPromises()
    const sent = host.calls.find((c) => c.id === SAVE)!.args[0] as Template
    expect(sent.name).toBe('  运动会证书')
    expect(sent.id).toBe('1700000000000000000')
    expect(sent.fields).toHaveLength(2)
    expect(w.find('.save-ok').text()).toBe('已保存')
    expect(w.find('.btn-save').text()).toBe('保存模板')
    vi.advanceTimersByTime(399)
    expect(w.emitted('saved')).toBeUndefined()
    vi.advanceTimersByTime(1)
    expect(w.emitted('saved')).toHaveLength(1)
  })

  it('checks the numbers first: names the field and the box next to it and sends nothing', async () => {
    host = installFakeHost({ [SAVE]: (t: Template) => t })
    const w = open()
    await w.find('.paper-width').setValue('')
    // the sheet shrinks to nothing while the scale keeps using 210 mm
    expect(px(styleOf(w, '.paper').width)).toBe(0)
    expect(px((w.findAll('.p-field')[0].element as HTMLElement).style.left)).toBeCloseTo(280, 6)
    await w.find('.btn-save').trigger('click')
    await flushPromises()
    expect(host.calls).toEqual([])
    expect(w.find('.box-error').text()).toBe('纸张宽度必须是数字')
    expect(document.activeElement).toBe(w.find('.paper-width').element)

    await w.find('.paper-width').setValue('297')
    expect(w.find('.box-error').exists()).toBe(false)
    await w.findAll('.field-item')[1].trigger('dblclick')
    await w.find('.f-size').setValue('')
    await w.find('.btn-done').trigger('click')
    await w.find('.btn-save').trigger('click')
    await flushPromises()
    expect(host.calls).toEqual([])
    // the dialog of that field opens with the message under the box's row; the box has focus
    expect(w.find('.f-name').element).toHaveProperty('value', '项目')
    expect(w.find('.f-size').classes()).toContain('invalid')
    const row = w.find('.f-size').element.closest('.form-row')!
    expect(row.nextElementSibling!.textContent!.trim()).toBe('字段「项目」的字号必须是数字')
    expect(document.activeElement).toBe(w.find('.f-size').element)
    expect(w.findAll('.field-item').map((i) => i.classes('invalid'))).toEqual([false, true])

    await w.find('.f-size').setValue('18')
    await w.find('.btn-done').trigger('click')
    await w.find('.btn-save').trigger('click')
    await flushPromises()
    expect(host.calls).toHaveLength(1)
    expect(w.find('.save-ok').text()).toBe('已保存')
  })

  it('shows a failed save in full under the toolbar and clears it on the next try', async () => {
    let fail = true
    host = installFakeHost({ [SAVE]: (t: Template) => (fail ? new FakeFailure('无法确定存储目录') : t) })
    const w = open()
    await w.find('.btn-save').trigger('click')
    await flushPromises()
    expect(w.find('.save-error').text()).toBe('无法确定存储目录')
    expect(w.find('.save-ok').exists()).toBe(false)
    expect(w.emitted('saved')).toBeUndefined()
    fail = false
    await w.find('.btn-save').trigger('click')
    await flushPromises()
    expect(w.find('.save-error').exists()).toBe(false)
    expect(w.find('.save-ok').text()).toBe('已保存')
  })

  it('leaves with back', async () => {
    const w = open()
    await w.find('.btn-back').trigger('click')
    expect(w.emitted('back')).toHaveLength(1)
  })
})

const press = (key: string, init: KeyboardEventInit = {}) => {
  const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init })
  ;(document.activeElement ?? document.body).dispatchEvent(e)
  return e
}
const names = (w: VueWrapper) => w.findAll('.field-item').map((i) => i.find('.field-name').text())
const inputValue = (w: VueWrapper, sel: string) => (w.find(sel).element as HTMLInputElement).value
// what the frame was last told about unsaved changes (nothing yet: none)
const lastDirty = (w: VueWrapper) => (w.emitted('update:dirty') as boolean[][] | undefined)?.at(-1)?.[0] ?? false

describe('TemplateEditor undo and redo', () => {
  it('steps back and forth through adding, removing, typing, turning and a drag', async () => {
    const w = open()
    const undo = () => w.find('.btn-undo').trigger('click')
    const redo = () => w.find('.btn-redo').trigger('click')
    expect(w.find('.btn-undo').attributes('disabled')).toBeDefined()
    expect(lastDirty(w)).toBe(false)

    await w.find('.btn-toggle-presets').trigger('click')
    await w.findAll('.chip')[1].trigger('click') // 性别
    await w.findAll('.btn-remove')[0].trigger('click') // 姓名
    await w.findAll('.orient')[1].trigger('click')
    // typing into one box is one step, however many keystrokes
    const name = w.find('.name-input')
    await name.trigger('focusin')
    for (const v of ['运', '运动', '运动会']) await name.setValue(v)
    await name.trigger('focusout')
    await flushPromises()
    // one drag is one step, however many moves
    const box = w.findAll('.p-field')[0].element
    box.dispatchEvent(new MouseEvent('mousedown', { clientX: 0, clientY: 0, bubbles: true, cancelable: true }))
    for (const x of [5, 10, 20]) {
      window.dispatchEvent(new MouseEvent('mousemove', { clientX: x, clientY: 0 }))
      await flushPromises()
    }
    window.dispatchEvent(new MouseEvent('mouseup'))
    await flushPromises()
    expect(lastDirty(w)).toBe(true)

    const x0 = () => px((w.findAll('.p-field')[0].element as HTMLElement).style.left)
    const moved = x0()
    await undo()
    expect(x0()).toBeLessThan(moved)
    await undo()
    expect(inputValue(w, '.name-input')).toBe('新模板')
    await undo()
    expect(inputValue(w, '.paper-width')).toBe('210')
    await undo()
    expect(names(w)).toEqual(['姓名', '项目', '性别'])
    await undo()
    expect(names(w)).toEqual(['姓名', '项目'])
    expect(w.find('.btn-undo').attributes('disabled')).toBeDefined()
    expect(lastDirty(w)).toBe(false)

    await redo()
    await redo()
    await redo()
    expect([names(w), inputValue(w, '.paper-width')]).toEqual([['项目', '性别'], '297'])
    // Ctrl+Y and Ctrl+Shift+Z redo, Ctrl+Z undoes, from anywhere in the editor
    press('y', { ctrlKey: true })
    await flushPromises()
    expect(inputValue(w, '.name-input')).toBe('运动会')
    press('Z', { ctrlKey: true, shiftKey: true })
    await flushPromises()
    expect(x0()).toBeCloseTo(moved, 6)
    expect(w.find('.btn-redo').attributes('disabled')).toBeDefined()
    ;(name.element as HTMLInputElement).focus()
    expect(press('z', { ctrlKey: true }).defaultPrevented).toBe(true)
    await flushPromises()
    expect(x0()).toBeLessThan(moved)
  })

  it('makes one step of a property edit in the field dialog, and undoing the field closes it', async () => {
    const w = open()
    await w.find('.btn-toggle-presets').trigger('click')
    await w.findAll('.chip')[0].trigger('click')
    await w.findAll('.field-item')[2].trigger('dblclick')
    const size = w.find('.f-size')
    await size.trigger('focusin')
    await size.setValue('2')
    await size.setValue('28')
    press('z', { ctrlKey: true })
    await flushPromises()
    expect(inputValue(w, '.f-size')).toBe('20')
    press('z', { ctrlKey: true })
    await flushPromises()
    expect(w.find('.modal').exists()).toBe(false)
    expect(names(w)).toEqual(['姓名', '项目'])
  })

  it('makes each field added from the custom name box a step of its own', async () => {
    const w = open()
    await w.find('.btn-toggle-presets').trigger('click')
    const input = w.find('.custom-name')
    await input.trigger('focusin')
    for (const name of ['组别', '号码']) {
      await input.setValue(name)
      await input.trigger('keydown', { key: 'Enter' })
      await flushPromises()
    }
    await w.find('.btn-undo').trigger('click')
    expect(names(w)).toEqual(['姓名', '项目', '组别'])
  })

  it('counts a saved state as unchanged', async () => {
    host = installFakeHost({ [SAVE]: (t: Template) => t })
    const w = open()
    await w.findAll('.orient')[1].trigger('click')
    expect(lastDirty(w)).toBe(true)
    await w.find('.btn-save').trigger('click')
    await flushPromises()
    expect(lastDirty(w)).toBe(false)
  })
})

describe('TemplateEditor keyboard and reach', () => {
  it('moves the selected field by 0.1 mm, 1 mm with Shift, and Delete removes it', async () => {
    const w = open(tpl({ fields: [field('a', { x: 10, y: 20 }), field('b', { name: '项目' })] }))
    await w.findAll('.field-item')[0].trigger('click')
    ;(w.find('.preview-area').element as HTMLElement).focus()
    press('ArrowRight')
    press('ArrowRight', { repeat: true })
    press('ArrowDown', { shiftKey: true })
    expect(press('ArrowUp').defaultPrevented).toBe(true)
    await flushPromises()
    const dialogXY = async () => {
      await w.findAll('.field-item')[0].trigger('dblclick')
      const xy = [inputValue(w, '.f-x'), inputValue(w, '.f-y')]
      await w.find('.btn-done').trigger('click')
      return xy
    }
    expect(await dialogXY()).toEqual(['10.2', '20.9'])
    // nudges of one field in a row are one step
    await w.find('.btn-undo').trigger('click')
    expect(await dialogXY()).toEqual(['10', '20'])

    // keys typed into a box stay the box's
    ;(w.find('.name-input').element as HTMLElement).focus()
    expect(press('ArrowLeft').defaultPrevented).toBe(false)
    expect(press('Delete').defaultPrevented).toBe(false)
    ;(w.find('.preview-area').element as HTMLElement).focus()
    press('Delete')
    await flushPromises()
    expect(names(w)).toEqual(['项目'])
  })

  it('keeps a dragged field within reach of the sheet', async () => {
    const w = open(tpl({ fields: [field('a', { x: 10, y: 20 })] }))
    FakeResizeObserver.last!.report(420) // scale 2
    await flushPromises()
    w.find('.p-field').element.dispatchEvent(
      new MouseEvent('mousedown', { clientX: 100, clientY: 100, bubbles: true, cancelable: true }),
    )
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: -5000, clientY: 5000 }))
    window.dispatchEvent(new MouseEvent('mouseup'))
    await flushPromises()
    await w.find('.field-item').trigger('dblclick')
    // the guessed box of "姓名" at 20 pt is 14.1 mm wide, 10.6 mm high: 10 mm of it stay on
    expect([inputValue(w, '.f-x'), inputValue(w, '.f-y')]).toEqual(['-4.1', '287'])
    expect(w.find('.off-marker').exists()).toBe(false)
  })

  it('keeps typed places off the sheet, marked at its edge, and a drag of the marker brings the field back', async () => {
    const w = open(tpl({ fields: [field('a', { x: 300, y: 100 }), field('b', { name: '项目', x: -80, y: 400 })] }))
    FakeResizeObserver.last!.report(420) // scale 2
    await flushPromises()
    const markers = w.findAll('.off-marker')
    expect(markers.map((m) => m.text())).toEqual(['→ 姓名', '↙ 项目'])
    expect((markers[0].element as HTMLElement).style.left).toBe('100%')
    expect(markers[0].attributes('title')).toBe('「姓名」在纸张之外（X 300 mm，Y 100 mm），拖动可移回纸上')

    markers[0].element.dispatchEvent(
      new MouseEvent('mousedown', { clientX: 100, clientY: 100, bubbles: true, cancelable: true }),
    )
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 80, clientY: 100 }))
    window.dispatchEvent(new MouseEvent('mouseup'))
    await flushPromises()
    // picked up where the marker is (10 mm on the sheet), then 20 px = 10 mm to the left
    await w.findAll('.field-item')[0].trigger('dblclick')
    expect([inputValue(w, '.f-x'), inputValue(w, '.f-y')]).toEqual(['190', '100'])
    expect(w.findAll('.off-marker').map((m) => m.text())).toEqual(['↙ 项目'])
  })
})
