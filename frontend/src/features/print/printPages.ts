// Builds the print area's pages for (a chunk of) a print job. Pages are made
// by cloning one prototype page and are kept when the job changes: only the
// texts that changed are rewritten, and pages are added or dropped at the
// end. Every text goes in through a text node, never as markup.
import type { Template, TemplateField } from '../../api/types'
import { colIndex, type FieldMapping } from './matching'
import { cellOrContent } from './records'
import { certFieldStyle, certPageStyle } from '../../certificate/printLayout'
import type { StyleMap } from '../../certificate/geometry'
import { pageNumberLabel } from './printChunks'
import { fitText, shrinks, type TextMeasurer } from '../../certificate/textWidth'

export interface PrintJob {
  template: Template
  rows: readonly (readonly string[])[]
  mapping: FieldMapping
  /** Row indices of the pages to build, in order. */
  list: readonly number[]
  printHeader: boolean
  printPageNo: boolean
  /** Position of list's first page in the whole job, when list is one chunk of it; 0 by default. */
  first?: number
  /** Pages in the whole job, for the page numbers; list's length by default. */
  total?: number
  /** The picture of the pre-printed sheet, printed under the fields; none when absent. */
  backgroundImage?: string
  /**
   * How fields that shrink to fit are measured: the page's one measurer and
   * the font the print area inherits. Without it they print at their own size.
   */
  fit?: { measurer: TextMeasurer; inheritedFont: string }
}

interface PageNodes {
  el: HTMLElement
  texts: Text[]
  shown: string[]
  /** The type set on each field's box for its text, as "<size>pt" plus " 1" when on one line. */
  setIn: string[]
  pageNo: Text | null
}

interface FieldSource {
  col: number
  content: string
  /** The field, when it shrinks to fit (its size then follows its text). */
  shrinking: TemplateField | null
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

  private job: PrintJob | null = null
  private pageStyle: StyleMap = {}
  private fieldStyles: StyleMap[] = []
  private sources: FieldSource[] = []

  /** Sets every page of `job.list` at once. */
  update(job: PrintJob): void {
    this.begin(job)
    for (let pos = 0; pos < job.list.length; pos++) this.setPage(pos)
    this.end()
  }

  /**
   * Starts (re)building for `job`: then setPage(pos) for each position of
   * its list, in order, in as many steps as wanted, and end() at the end.
   */
  begin(job: PrintJob): void {
    const fields = job.template.fields ?? []
    this.job = job
    this.pageStyle = certPageStyle(job.template)
    this.fieldStyles = fields.map((f) => certFieldStyle(f))
    // Everything that shapes a page other than its texts; a change rebuilds them all.
    const layout = JSON.stringify([
      this.pageStyle,
      this.fieldStyles,
      job.printHeader && job.template.name,
      job.printPageNo,
      Boolean(job.backgroundImage),
      Boolean(job.fit),
    ])
    if (layout !== this.layout) {
      this.layout = layout
      this.pages = []
      this.prototype = null
      this.root.replaceChildren()
    }
    this.sources = fields.map((f) => ({
      col: colIndex(job.mapping, f),
      content: f.content,
      shrinking: job.fit && shrinks(f) ? f : null,
    }))
  }

  setPage(pos: number): void {
    const job = this.job!
    let page = this.pages[pos]
    if (!page) {
      page = this.buildPage(this.root.ownerDocument, this.pageStyle, this.fieldStyles, job)
      this.pages.push(page)
      this.root.appendChild(page.el)
    }
    const row = job.rows[job.list[pos]]
    const sources = this.sources
    for (let i = 0; i < sources.length; i++) {
      const text = cellOrContent(row, sources[i].col, sources[i].content)
      if (page.shown[i] !== text) {
        page.shown[i] = text
        page.texts[i].data = text
      }
      const shrinking = sources[i].shrinking
      if (shrinking) this.setType(page, i, text, shrinking)
    }
    if (page.pageNo) {
      const label = pageNumberLabel((job.first ?? 0) + pos, job.total ?? job.list.length)
      if (page.pageNo.data !== label) page.pageNo.data = label
    }
  }

  // A field that shrinks to fit prints each record's text at its own size;
  // the box's own style holds it, so the print document makes a class of each
  // size in use.
  private setType(page: PageNodes, i: number, text: string, f: TemplateField): void {
    const { measurer, inheritedFont } = this.job!.fit!
    const fit = fitText(text, f, measurer, inheritedFont)
    const key = `${fit.sizePt}pt${fit.oneLine ? ' 1' : ''}`
    if (page.setIn[i] === key) return
    page.setIn[i] = key
    const box = page.texts[i].parentElement!
    box.style.setProperty('font-size', `${fit.sizePt}pt`)
    if (fit.oneLine) box.style.setProperty('white-space', 'pre')
    else box.style.removeProperty('white-space')
  }

  /** The sheet at a position of the list, once setPage(pos) has built it. */
  sheet(pos: number): HTMLElement {
    return this.pages[pos].el
  }

  /** Drops the pages beyond the job's list. */
  end(): void {
    const count = this.job?.list.length ?? 0
    while (this.pages.length > count) this.pages.pop()!.el.remove()
  }

  /** Empties the print area. */
  clear(): void {
    this.pages = []
    this.layout = ''
    this.prototype = null
    this.job = null
    this.root.replaceChildren()
  }

  // New pages are copies of one prototype page: cloning skips parsing each
  // box's style again, a large share of the cost of a large range.
  private buildPage(doc: Document, pageStyle: StyleMap, fieldStyles: StyleMap[], job: PrintJob): PageNodes {
    if (!this.prototype) {
      const el = block(doc, 'cert-page', pageStyle)
      if (job.backgroundImage) el.appendChild(block(doc, 'cert-bg'))
      if (job.printHeader) el.appendChild(block(doc, 'cert-header')).append(job.template.name)
      for (const style of fieldStyles)
        el.appendChild(block(doc, 'cert-field', style)).appendChild(doc.createTextNode(''))
      if (job.printPageNo) el.appendChild(block(doc, 'cert-pageno')).appendChild(doc.createTextNode(''))
      this.prototype = el
    }
    const el = this.prototype.cloneNode(true) as HTMLElement
    const boxes = el.children
    const first = (job.backgroundImage ? 1 : 0) + (job.printHeader ? 1 : 0)
    const texts: Text[] = []
    for (let i = 0; i < fieldStyles.length; i++) texts.push(boxes[first + i].firstChild as Text)
    const pageNo = job.printPageNo ? (boxes[first + fieldStyles.length].firstChild as Text) : null
    return { el, texts, shown: texts.map(() => ''), setIn: texts.map(() => ''), pageNo }
  }
}

function block(doc: Document, className: string, style?: StyleMap): HTMLElement {
  const el = doc.createElement('div')
  el.className = className
  if (style) applyStyle(el, style)
  return el
}
