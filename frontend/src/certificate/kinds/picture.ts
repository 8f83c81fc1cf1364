// A picture per record (a photo on a training certificate): the pattern gives
// the file's name, relative to the photo folder chosen on the print page or
// absolute; the host checks and scales it (recordPictures.ts). Fitted whole
// into the box (等比缩放) or filling it, cut at the edges (填满裁切). A picture
// that is missing or cannot be read leaves the box empty on paper and marked
// on the screen, never a broken image.
import { h } from 'vue'
import type { TemplateField } from '../../api/types'
import type { FieldKind } from '../fieldKind'
import { PRINT_UNITS, type Size } from '../geometry'
import {
  checkPictures,
  loadPictures,
  pictureProblem,
  pictureState,
  picturesVersion,
  type PictureBox,
} from '../recordPictures'
import { boxOffPaper, boxSize, boxStyle, setStyle } from './box'

export const PICTURE_DEFAULT_SIZE_MM = { w: 30, h: 40 }

function size(f: TemplateField): Size {
  return boxSize(f, false, PICTURE_DEFAULT_SIZE_MM)
}

export function pictureBox(f: TemplateField): PictureBox {
  const s = size(f)
  return { widthMm: s.w, heightMm: s.h, fit: f.fit === 'cover' ? 'cover' : 'contain' }
}

function imgStyle(box: PictureBox): string {
  return `width:100%;height:100%;object-fit:${box.fit};display:block`
}

export const pictureKind: FieldKind = {
  name: 'picture',
  pattern: true,
  box: 'free',

  estimateSize: (f) => size(f),

  preview(f, value, ctx) {
    const style = boxStyle(f, size(f), ctx.units)
    const box = pictureBox(f)
    void picturesVersion.value
    const state = value ? pictureState(value, box) : undefined
    if (!value) return h('div', { style, class: 'p-picture p-unusable' }, [h('span', { class: 'p-mark' }, '无照片')])
    if (!state) {
      void loadPictures([value], box)
      return h('div', { style, class: 'p-picture p-loading' })
    }
    if ('error' in state)
      return h('div', { style, class: 'p-picture p-unusable', title: `${value}：${state.error}` }, [
        h('span', { class: 'p-mark' }, `照片缺失：${state.error}`),
      ])
    return h('div', { style, class: 'p-picture' }, [h('img', { src: state.url, style: imgStyle(box), alt: '' })])
  },

  printBox(doc, f) {
    const box = doc.createElement('div')
    box.className = 'cert-field cert-picture'
    setStyle(box, boxStyle(f, size(f), PRINT_UNITS))
    return box
  },

  bindPrintBox(el, f) {
    const box = pictureBox(f)
    let shown: string | null = null
    return (value) => {
      if (value === shown) return
      shown = value
      const state = value ? pictureState(value, box) : undefined
      if (!state || 'error' in state) {
        el.replaceChildren()
        return
      }
      const img = el.ownerDocument.createElement('img')
      img.setAttribute('src', state.url)
      img.setAttribute('style', imgStyle(box))
      el.replaceChildren(img)
    }
  },

  checker(f, { paper }) {
    const offPaper = boxOffPaper(f, size(f), paper)
    return (value) => ({ overflow: false, offPaper, unusable: pictureProblem(value) || undefined })
  },

  async precheck(_f, values) {
    await checkPictures(values)
  },

  async preload(f, values) {
    await loadPictures(values, pictureBox(f))
  },
}
