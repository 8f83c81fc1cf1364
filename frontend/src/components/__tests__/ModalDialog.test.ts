import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, ref } from 'vue'
import ModalDialog from '../ModalDialog.vue'

// An opener button and a dialog it shows, as the screens use it.
const Screen = defineComponent({
  props: { firstDisabled: Boolean, autofocusLast: Boolean },
  setup(props) {
    const open = ref(false)
    const closed = ref(0)
    const confirmed = ref(0)
    const close = () => {
      closed.value++
      open.value = false
    }
    return () =>
      h('div', [
        h('button', { class: 'opener', onClick: () => (open.value = true) }, 'open'),
        h('span', { class: 'closed' }, String(closed.value)),
        h('span', { class: 'confirmed' }, String(confirmed.value)),
        open.value &&
          h(
            ModalDialog,
            {
              title: '标题',
              width: 320,
              class: 'box',
              maskClass: 'dim',
              onClose: close,
              onConfirm: () => confirmed.value++,
            },
            {
              default: () => [
                h('input', { class: 'first', disabled: props.firstDisabled }),
                h('input', { class: 'second' }),
                h('select', { class: 'choice' }, [h('option', 'a')]),
              ],
              actions: () => [
                h('button', { class: 'last', 'data-autofocus': props.autofocusLast ? '' : undefined }, '完成'),
              ],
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
    ['another key leaves it open', () => key('a'), 0],
  ])('%s', async (_, press, closes) => {
    const w = await openDialog()
    press()
    await w.vm.$nextTick()
    expect(w.get('.closed').text()).toBe(String(closes))
    expect(w.find('.box').exists()).toBe(closes === 0)
  })

  it.each([
    ['a box', '.second', {}, 1],
    ['a box while an input method composes', '.second', { isComposing: true }, 0],
    ['a held key', '.second', { repeat: true }, 0],
    ['a button, which presses that button instead', '.last', {}, 0],
    ['a choice list', '.choice', {}, 0],
  ])('Enter in %s asks for the obvious action accordingly', async (_, target, init, confirms) => {
    const w = await openDialog()
    ;(w.get(target).element as HTMLElement).focus()
    const e = key('Enter', init)
    await w.vm.$nextTick()
    expect(w.get('.confirmed').text()).toBe(String(confirms))
    expect(e.defaultPrevented).toBe(confirms === 1)
    expect(w.get('.closed').text()).toBe('0')
  })

  it('moves focus to its first usable control and back to the opener when it closes', async () => {
    let w = await openDialog()
    expect(document.activeElement).toBe(w.get('.first').element)
    key('Escape')
    await w.vm.$nextTick()
    expect(document.activeElement).toBe(w.get('.opener').element)
    w.unmount()

    w.unmount()
    w = await openDialog({ firstDisabled: true })
    expect(document.activeElement).toBe(w.get('.second').element)
    w.unmount()
    w = await openDialog({ autofocusLast: true })
    expect(document.activeElement).toBe(w.get('.last').element)
  })

  it('leaves the keyboard to the dialog on top', async () => {
    const w = await openDialog()
    const top = mount(Screen, { attachTo: document.body })
    await top.get('.opener').trigger('click')
    key('Escape')
    await w.vm.$nextTick()
    expect([w.get('.closed').text(), top.get('.closed').text()]).toEqual(['0', '1'])
    key('Escape')
    await w.vm.$nextTick()
    expect(w.get('.closed').text()).toBe('1')
    top.unmount()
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

  it('closes on a click that starts and ends on the dimmed area only, nor on the second press of a double click', async () => {
    const w = await openDialog()
    // The second click of a double click on the button that opened it.
    await w.get('.dim').trigger('mousedown', { detail: 2 })
    await w.get('.dim').trigger('click', { detail: 2 })
    expect(w.get('.closed').text()).toBe('0')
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
