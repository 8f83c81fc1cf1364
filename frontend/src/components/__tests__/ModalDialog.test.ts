import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, ref } from 'vue'
import ModalDialog from '../ModalDialog.vue'

// An opener button and a dialog it shows, as the screens use it.
const Screen = defineComponent({
  props: { firstDisabled: Boolean },
  setup(props) {
    const open = ref(false)
    const closed = ref(0)
    const close = () => {
      closed.value++
      open.value = false
    }
    return () =>
      h('div', [
        h('button', { class: 'opener', onClick: () => (open.value = true) }, 'open'),
        h('span', { class: 'closed' }, String(closed.value)),
        open.value &&
          h(
            ModalDialog,
            { title: '标题', width: 320, class: 'box', maskClass: 'dim', onClose: close },
            {
              default: () => [
                h('input', { class: 'first', disabled: props.firstDisabled }),
                h('input', { class: 'second' }),
              ],
              actions: () => [h('button', { class: 'last' }, '完成')],
            },
          ),
      ])
  },
})

let wrapper: VueWrapper | undefined
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

async function openDialog(props = {}) {
  wrapper = mount(Screen, { props, attachTo: document.body })
  const opener = wrapper.get('.opener')
  ;(opener.element as HTMLElement).focus()
  await opener.trigger('click')
  return wrapper
}

const key = (key: string, init: KeyboardEventInit = {}) => {
  const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init })
  ;(document.activeElement ?? document.body).dispatchEvent(e)
  return e
}

describe('ModalDialog', () => {
  it('is a labelled dialog box of the given width with the class given to it', async () => {
    const w = await openDialog()
    const box = w.get('.box')
    expect(box.attributes('role')).toBe('dialog')
    expect(box.attributes('aria-modal')).toBe('true')
    expect(document.getElementById(box.attributes('aria-labelledby')!)!.textContent).toBe('标题')
    expect((box.element as HTMLElement).style.width).toBe('320px')
    expect(w.get('.dim').element.contains(box.element)).toBe(true)
  })

  it.each([
    ['Esc closes it', () => key('Escape'), 1],
    ['Esc ending an input-method composition leaves it open', () => key('Escape', { isComposing: true }), 0],
    ['another key leaves it open', () => key('Enter'), 0],
  ])('%s', async (_, press, closes) => {
    const w = await openDialog()
    press()
    await w.vm.$nextTick()
    expect(w.get('.closed').text()).toBe(String(closes))
    expect(w.find('.box').exists()).toBe(closes === 0)
  })

  it('moves focus to its first usable control and back to the opener when it closes', async () => {
    let w = await openDialog()
    expect(document.activeElement).toBe(w.get('.first').element)
    key('Escape')
    await w.vm.$nextTick()
    expect(document.activeElement).toBe(w.get('.opener').element)
    w.unmount()

    w = await openDialog({ firstDisabled: true })
    expect(document.activeElement).toBe(w.get('.second').element)
  })

  it('keeps Tab inside the box', async () => {
    const w = await openDialog()
    ;(w.get('.last').element as HTMLElement).focus()
    expect(key('Tab').defaultPrevented).toBe(true)
    expect(document.activeElement).toBe(w.get('.first').element)
    expect(key('Tab', { shiftKey: true }).defaultPrevented).toBe(true)
    expect(document.activeElement).toBe(w.get('.last').element)
    // Between the ends the browser moves focus itself.
    ;(w.get('.first').element as HTMLElement).focus()
    expect(key('Tab').defaultPrevented).toBe(false)
  })

  it('closes on a click that starts and ends on the dimmed area only', async () => {
    const w = await openDialog()
    for (const [down, up] of [
      ['.box', '.box'],
      ['.first', '.dim'],
      ['.dim', '.box'],
    ]) {
      await w.get(down).trigger('mousedown')
      await w.get(up).trigger('click')
    }
    expect(w.get('.closed').text()).toBe('0')
    await w.get('.dim').trigger('mousedown')
    await w.get('.dim').trigger('click')
    expect(w.get('.closed').text()).toBe('1')
  })
})
