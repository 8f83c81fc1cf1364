// Keeps the print area's pages in the DOM in step with the print job. Thousands
// of records make tens of thousands of nodes, too many to re-render as a whole
// on every mapping change; so the pages are built once and afterwards only the
// texts that changed are rewritten, and pages are added or dropped at the end.
// Every text goes in through a text node, never as markup.
import type { Template } from '../../api/types'
import { colIndex, type FieldMapping } from '../../lib/matching'
import { cellOrContent } from '../../lib/records'
import { certFieldStyle, certPageStyle } from '../../lib/printLayout'
import type { StyleMap } from '../../lib/fieldStyle'

export interface PrintJob {
  template: Template
  rows: readonly (readonly string[])[]
  mapping: FieldMapping
  list: readonly number[]
  printHeader: boolean
  printPageNo: boolean
}

interface PageNodes {
  el: HTMLElement
  texts: Text[]
  shown: string[]
  pageNo: Text | null
}

interface FieldSource {
  col: number
  content: string
}

// Each property is set on its own, so a value that holds a ";" is refused as a
// whole instead of adding declarations of its own, as in the preview.
function applyStyle(el: HTMLElement, style: StyleMap): void {
  for (const [k, v] of Object.entries(style))
    el.style.setProperty(
      k.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase()),
      v,
    )
}

export class CertPages {
  private pages: PageNodes[] = []
  private layout = ''
  private prototype: HTMLElement | null = null

  constructor(private readonly root: HTMLElement) {}

  update(job: PrintJob): void {
    const fields = job.template.fields ?? []
    const doc = this.root.ownerDocument
    const pageStyle = certPageStyle(job.template)
    const fieldStyles = fields.map((f) => certFieldStyle(f))
    // Everything that shapes a page other than its texts; a change rebuilds them all.
    const layout = JSON.stringify([pageStyle, fieldStyles, job.printHeader && job.template.name, job.printPageNo])
    if (layout !== this.layout) {
      this.layout = layout
      this.pages = []
      this.prototype = null
      this.root.replaceChildren()
    }
    const sources: FieldSource[] = fields.map((f) => ({ col: colIndex(job.mapping, f), content: f.content }))
    const count = job.list.length

    const added = doc.createDocumentFragment()
    for (let pos = 0; pos < count; pos++) {
      let page = this.pages[pos]
      if (!page) {
        page = this.buildPage(doc, pageStyle, fieldStyles, job)
        this.pages.push(page)
        added.appendChild(page.el)
      }
      const row = job.rows[job.list[pos]]
      for (let i = 0; i < sources.length; i++) {
        const text = cellOrContent(row, sources[i].col, sources[i].content)
        if (page.shown[i] !== text) {
          page.shown[i] = text
          page.texts[i].data = text
        }
      }
      if (page.pageNo) {
        const label = `${pos + 1} / ${count}`
        if (page.pageNo.data !== label) page.pageNo.data = label
      }
    }
    if (added.hasChildNodes()) this.root.appendChild(added)
    while (this.pages.length > count) this.pages.pop()!.el.remove()
  }

  // New pages are copies of one prototype page: cloning skips parsing each
  // box's style again, a large share of the cost of a large range.
  private buildPage(doc: Document, pageStyle: StyleMap, fieldStyles: StyleMap[], job: PrintJob): PageNodes {
    if (!this.prototype) {
      const el = block(doc, 'cert-page', pageStyle)
      if (job.printHeader) el.appendChild(block(doc, 'cert-header')).append(job.template.name)
      for (const style of fieldStyles)
        el.appendChild(block(doc, 'cert-field', style)).appendChild(doc.createTextNode(''))
      if (job.printPageNo) el.appendChild(block(doc, 'cert-pageno')).appendChild(doc.createTextNode(''))
      this.prototype = el
    }
    const el = this.prototype.cloneNode(true) as HTMLElement
    const boxes = el.children
    const first = job.printHeader ? 1 : 0
    const texts: Text[] = []
    for (let i = 0; i < fieldStyles.length; i++) texts.push(boxes[first + i].firstChild as Text)
    const pageNo = job.printPageNo ? (boxes[first + fieldStyles.length].firstChild as Text) : null
    return { el, texts, shown: texts.map(() => ''), pageNo }
  }
}

function block(doc: Document, className: string, style?: StyleMap): HTMLElement {
  const el = doc.createElement('div')
  el.className = className
  if (style) applyStyle(el, style)
  return el
}
