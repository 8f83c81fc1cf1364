// A kind of field brought in by this test alone: once it is registered, the
// preview, the print, the check before printing and placement all go through
// it, with nothing else changed.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { h } from 'vue'
import { mount } from '@vue/test-utils'
import CertificatePreview from '../CertificatePreview.vue'
import type { FieldKind } from '../fieldKind'
import { kindOf, registerFieldKind } from '../kinds'
import { estimateSize } from '../placement'
import { printDocument } from '../printDocument'
import { textKind } from '../kinds/text'
import { CertPages } from '../../features/print/printPages'
import { preflight } from '../../features/print/preflight'
import { TextMeasurer } from '../textWidth'
import { field, template } from '../../testing/fixtures'

// A round stamp 15 mm across with its value in bold; it is "off the paper"
// whenever its value says so, which is all the check needs to show.
const stampKind: FieldKind = {
  name: 'stamp',
  estimateSize: () => ({ w: 15, h: 15 }),
  preview: (f, value, ctx) =>
    h('div', { class: 'stamp', style: { left: ctx.units.length(f.x), width: ctx.units.length(15) } }, [h('b', value)]),
  printBox(doc, f) {
    const box = doc.createElement('div')
    box.className = 'cert-field cert-stamp'
    box.style.setProperty('left', `${f.x}mm`)
    box.appendChild(doc.createElement('b'))
    return box
  },
  bindPrintBox: (box) => (value) => {
    box.firstElementChild!.textContent = value
  },
  checker: () => (value) => ({ overflow: false, offPaper: value === '远' }),
}

const sheet = template({
  paperWidth: 100,
  paperHeight: 50,
  fields: [field('name', { x: 5 }), field('seal', { kind: 'stamp', x: 70, content: '印' })],
})

let unregister: () => void
beforeEach(() => (unregister = registerFieldKind(stampKind)))
afterEach(() => unregister())

describe('a kind of field registered from outside', () => {
  it('is drawn by the preview as the kind draws it, with the sheet’s selection and mouse', async () => {
    const w = mount(CertificatePreview, {
      props: { template: sheet, textOf: (f) => (f.kind ? '印' : '张三'), width: 200, selectedId: 'seal' },
    })
    const boxes = w.findAll('.paper > .p-field')
    expect(boxes.map((b) => b.text())).toEqual(['张三', '印'])
    expect(boxes[1].classes()).toEqual(expect.arrayContaining(['stamp', 'p-field', 'selected']))
    expect(boxes[1].get('b').text()).toBe('印')
    // 200 px across 100 mm: 2 px per mm.
    expect((boxes[1].element as HTMLElement).style.left).toBe('140px')
    await boxes[1].trigger('mousedown')
    expect(w.emitted('field-mousedown')?.[0]?.[1]).toMatchObject({ id: 'seal' })
  })

  it('prints through its own box on every sheet, its value set for each record', () => {
    const root = document.createElement('div')
    new CertPages(root).update({
      template: sheet,
      rows: [
        ['张三', '甲'],
        ['李四', ''],
      ],
      mapping: { name: 0, seal: 1 },
      list: [0, 1],
      printHeader: false,
      printPageNo: false,
    })
    const doc = new DOMParser().parseFromString(
      printDocument(root, { title: 't', pageSizeRule: '', fontFamily: 'serif' }),
      'text/html',
    )
    const stamps = Array.from(doc.querySelectorAll('.cert-page > .cert-stamp'))
    expect(stamps.map((s) => s.innerHTML)).toEqual(['<b>甲</b>', '<b>印</b>'])
    expect(doc.querySelectorAll('.cert-page > .cert-field:not(.cert-stamp)')[1].textContent).toBe('李四')
  })

  it('is checked before printing and placed by its own rules', () => {
    const found = preflight({
      template: sheet,
      rows: [['张三', '远']],
      mapping: { name: 0, seal: 1 },
      list: [0],
      measurer: new TextMeasurer(),
      inheritedFont: 'serif',
    })
    expect(found).toEqual([expect.objectContaining({ kind: 'offPaper', field: sheet.fields![1], records: [1] })])
    expect(estimateSize(sheet.fields![1], '印')).toEqual({ w: 15, h: 15 })
  })

  it('leaves a field of a kind no longer known to print as text', () => {
    unregister()
    expect(kindOf({ kind: 'stamp' })).toBe(textKind)
    expect(kindOf({})).toBe(textKind)
    unregister = () => {}
  })
})
