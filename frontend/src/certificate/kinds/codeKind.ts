// A field drawn as a code (QR code or barcode): its content is a pattern
// filled from the record, its box is drawn by codeSvg.ts as one SVG, the same
// markup in the preview and on the printed sheet. A value that cannot be
// drawn leaves the box empty on paper and marked on the screen; the check
// before printing names those records.
import { h } from 'vue'
import type { TemplateField } from '../../api/types'
import type { FieldKind } from '../fieldKind'
import { MIN_MODULE_MM, type CodeDrawing } from '../codeSvg'
import { PRINT_UNITS, type Size } from '../geometry'
import { boxOffPaper, boxStyle, setStyle } from './box'

export interface CodeKindSpec {
  name: string
  box: 'square' | 'free'
  size(f: TemplateField): Size
  draw(f: TemplateField, value: string, size: Size): CodeDrawing
}

export function codeKind(spec: CodeKindSpec): FieldKind {
  return {
    name: spec.name,
    pattern: true,
    box: spec.box,

    estimateSize: (f) => spec.size(f),

    preview(f, value, ctx) {
      const size = spec.size(f)
      const style = boxStyle(f, size, ctx.units)
      const d = spec.draw(f, value, size)
      if (d.error)
        return h('div', { style, class: 'p-code p-unusable', title: d.error }, [
          h('span', { class: 'p-mark' }, d.error),
        ])
      return h('div', { style, class: 'p-code', innerHTML: d.svg })
    },

    printBox(doc, f) {
      const box = doc.createElement('div')
      box.className = 'cert-field cert-code'
      setStyle(box, boxStyle(f, spec.size(f), PRINT_UNITS))
      return box
    },

    bindPrintBox(box, f) {
      const size = spec.size(f)
      let shown: string | null = null
      return (value) => {
        if (value === shown) return
        shown = value
        // Nothing rather than a broken code: the check has named the record.
        box.innerHTML = spec.draw(f, value, size).svg
      }
    },

    checker(f, { paper }) {
      const size = spec.size(f)
      const offPaper = boxOffPaper(f, size, paper)
      return (value) => {
        const d = spec.draw(f, value, size)
        return {
          overflow: false,
          offPaper,
          unusable: d.error || undefined,
          smallModules: !d.error && d.moduleMm < MIN_MODULE_MM,
        }
      }
    },
  }
}
