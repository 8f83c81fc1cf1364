// Builds the print area's pages for (a chunk of) a print job. Pages are
// copies of one prototype sheet and are kept when the job changes: only the
// values that changed are rewritten, and pages are added or dropped at the
// end. Every text goes in through a text node, never as markup.
import type { Template } from '../../api/types'
import type { TypeContext } from '../../certificate/fieldKind'
import { SheetPrototype, type PrintedSheet } from '../../certificate/printSheet'
import type { FieldMapping } from './matching'
import { valueSource, type ValueSource } from './records'
import { kindOf } from '../../certificate/kinds'
import { pageNumberLabel } from './printChunks'

export interface PrintJob {
  template: Template
  rows: readonly (readonly string[])[]
  mapping: FieldMapping
  /** The workbook's header, which patterns name columns by; none when absent. */
  headers?: readonly string[]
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
  fit?: TypeContext
}

export class CertPages {
  private pages: PrintedSheet[] = []
  private layout = ''
  private prototype: SheetPrototype | null = null
  private job: PrintJob | null = null
  private sources: ValueSource[] = []

  constructor(private readonly root: HTMLElement) {}

  /** Fetches what the job's sheets need of the host (its records' pictures), before they are built. */
  async preload(job: PrintJob): Promise<void> {
    for (const f of job.template.fields ?? []) {
      const preload = kindOf(f).preload
      if (!preload) continue
      const value = valueSource(f, job.mapping, job.headers ?? [])
      await preload(
        f,
        job.list.map((i) => value(job.rows[i])),
      )
    }
  }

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
    const t = job.template
    const fields = t.fields ?? []
    this.job = job
    // Everything that shapes a page other than its values; a change rebuilds them all.
    const layout = JSON.stringify([
      t.paperWidth,
      t.paperHeight,
      t.background,
      fields.map((f) => ({ ...f, content: '', name: '' })),
      job.printHeader && t.name,
      job.printPageNo,
      Boolean(job.backgroundImage),
      Boolean(job.fit),
    ])
    if (layout !== this.layout) {
      this.layout = layout
      this.pages = []
      this.root.replaceChildren()
      this.prototype = new SheetPrototype(this.root.ownerDocument, t, {
        header: job.printHeader ? t.name : null,
        pageNo: job.printPageNo,
        picture: Boolean(job.backgroundImage),
        fit: job.fit,
      })
    }
    this.sources = fields.map((f) => valueSource(f, job.mapping, job.headers ?? []))
  }

  setPage(pos: number): void {
    const job = this.job!
    let page = this.pages[pos]
    if (!page) {
      page = this.prototype!.copy()
      this.pages.push(page)
      this.root.appendChild(page.el)
    }
    const row = job.rows[job.list[pos]]
    const sources = this.sources
    for (let i = 0; i < sources.length; i++) page.values[i](sources[i](row))
    if (page.pageNo) {
      const label = pageNumberLabel((job.first ?? 0) + pos, job.total ?? job.list.length)
      if (page.pageNo.data !== label) page.pageNo.data = label
    }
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
}
