// The printed sheet in real units: millimetres and points, no preview scale.
import type { Template, TemplateField } from '../api/types'
import { fieldAlign, type StyleMap } from './geometry'

export const PAGE_SIZE_STYLE_ID = 'page-size-style'

/** Shortest decimal form (210, 148.5), as the style texts carry it. */
function num(v: number): string {
  return String(v)
}

export function certFieldStyle(f: TemplateField): StyleMap {
  const style: StyleMap = {
    left: `${num(f.x)}mm`,
    top: `${num(f.y)}mm`,
    fontSize: `${num(f.fontSize)}pt`,
    color: f.color || '#000000',
    fontWeight: f.bold ? '700' : '400',
    fontFamily: f.fontFamily || 'inherit',
    textAlign: fieldAlign(f.align),
  }
  if (f.width > 0) style.width = `${num(f.width)}mm`
  return style
}

// WebKitGTK spills a block exactly as tall as the paper onto an extra blank
// sheet; one CSS pixel less keeps each certificate on its own sheet. The
// width stays exact: a block as wide as the paper is what keeps WebKitGTK
// printing at 1:1 instead of enlarging narrower content.
const PAGE_HEIGHT_SLACK = '1px'

export function certPageStyle(tpl: Template): StyleMap {
  return {
    width: `${num(tpl.paperWidth)}mm`,
    height: `calc(${num(tpl.paperHeight)}mm - ${PAGE_HEIGHT_SLACK})`,
    background: tpl.background || '#fff',
  }
}

export function pageSizeRule(tpl: Template): string {
  return `@page { size: ${num(tpl.paperWidth)}mm ${num(tpl.paperHeight)}mm; margin: 0; }`
}

/** Writes the page-size rule for `tpl` into the one `#page-size-style` element of `doc`'s head. */
export function applyPageSize(doc: Document, tpl: Template | null | undefined): void {
  if (!tpl) return
  let el = doc.getElementById(PAGE_SIZE_STYLE_ID)
  if (!el) {
    el = doc.createElement('style')
    el.id = PAGE_SIZE_STYLE_ID
    doc.head.appendChild(el)
  }
  // Rewriting the rule restyles the whole document: only when it changes.
  const rule = pageSizeRule(tpl)
  if (el.textContent !== rule) el.textContent = rule
}
