// One print run of the print page: the range goes to the printer as
// consecutive jobs (chunks). The first job's sheets are built into the print
// area in slices, and it goes through the print dialog; while the host prints
// a job, the next one is built in its place, so the print area only ever holds
// one chunk. Page numbers count across the whole run. Pause and cancel take
// effect between two jobs: a job that has left is never cut short, and the
// one built ahead is handed over only after a last look at pause and cancel,
// with nothing awaited in between. The state says how many sheets are with
// the host, so a stop can say how many more will still come out.
import type { PrintChunk, PrintChunkResult, Template } from '../../api/types'
import type { FieldMapping } from './matching'
import { chunksOf, CHUNK_SIZE, type Chunk } from './printChunks'
import { runInSlices, yieldToPage } from '../../util/slices'
import { CertPages, type PrintJob } from './printPages'
import { isShifted, PrintDocumentWriter, type SheetCalibration } from '../../certificate/printDocument'
import { pageSizeRule } from '../../certificate/geometry'

export type BatchPhase = 'preparing' | 'dialog' | 'printing' | 'paused' | 'done' | 'cancelled' | 'failed'

export interface BatchState {
  phase: BatchPhase
  /** Sheets built so far, counted across the run. */
  prepared: number
  /** Sheets the host has sent to the printer. */
  sent: number
  /** Sheets of the job the host has now and has not answered for: they follow `sent`. */
  pending: number
  total: number
  /** Pause or cancel was asked for and waits for the job in progress. */
  stopping: 'pause' | 'cancel' | null
  /** The host's message when a job failed. */
  error: string
  /** The run ended because the print dialog was given a page range. */
  pageRangeRefused?: boolean
}

export interface BatchJob {
  template: Template
  rows: readonly (readonly string[])[]
  mapping: FieldMapping
  /** The workbook's header, which patterns name columns by. */
  headers?: readonly string[]
  /** Row indices to print, in order. */
  list: readonly number[]
  printHeader: boolean
  printPageNo: boolean
  /** The calibration profile the sheets are made with (offset in mm, scale in %); none when absent. */
  offset?: SheetCalibration
  /** The printer was chosen before the run: no job opens the print dialog. */
  printerChosen?: boolean
  /** The profile's name, for the progress line and the print record. */
  profileName?: string
  /** The picture of the pre-printed sheet as a data: URL, when it is to be printed. */
  backgroundImage?: string
  /** How fields that shrink to fit are measured (see CertPages). */
  fit?: PrintJob['fit']
}

/** The operator's word on a job's sheets once they came out. */
export interface JobAnswer {
  /** Position in the run's list to go on from: the job's end when every sheet came out right. */
  from: number
  /** End the run there, to be finished later. */
  stop?: boolean
}

export interface BatchOptions {
  /** Sends one job to the host; resolves when it has gone to the printer. */
  send: (chunk: PrintChunk) => Promise<PrintChunkResult>
  onChange: (state: BatchState) => void
  chunkSize?: number
  /**
   * Asked after each job has gone to the printer: sheets from the answer's
   * position on are put back into the run, which goes on from there.
   */
  afterJob?: (job: Chunk) => Promise<JobAnswer>
}

function messageOf(e: unknown): string {
  return e instanceof Error ? e.message : String(e)
}

export class BatchPrint {
  private state: BatchState
  private readonly pages: CertPages
  private readonly chunks: Chunk[]
  private stopRequested: 'pause' | 'cancel' | null = null
  private resumeRun: (() => void) | null = null
  private readonly building = { stopped: false }

  constructor(
    private readonly root: HTMLElement,
    private readonly job: BatchJob,
    private readonly opts: BatchOptions,
  ) {
    this.pages = new CertPages(root)
    this.chunks = chunksOf(job.list.length, opts.chunkSize ?? CHUNK_SIZE)
    this.state = {
      phase: 'preparing',
      prepared: 0,
      sent: 0,
      pending: 0,
      total: job.list.length,
      stopping: null,
      error: '',
    }
  }

  get current(): BatchState {
    return this.state
  }

  /** Runs the whole job; resolves with how it ended. The print area is empty afterwards. */
  async run(): Promise<BatchState> {
    try {
      return await this.runChunks()
    } finally {
      this.pages.clear()
    }
  }

  /** Stops after the job in progress; resume() goes on with the next. */
  pause(): void {
    if (this.isOver() || this.stopRequested === 'cancel') return
    this.stopRequested = 'pause'
    this.set({ stopping: 'pause' })
  }

  resume(): void {
    if (this.state.phase === 'paused') {
      this.stopRequested = null
      this.set({ stopping: null })
      this.resumeRun?.()
    } else if (this.stopRequested === 'pause') {
      this.stopRequested = null
      this.set({ stopping: null })
    }
  }

  /** Ends the run after the job in progress; with none at the host, at once. */
  cancel(): void {
    if (this.isOver()) return
    this.stopRequested = 'cancel'
    // The job being built will not be sent.
    this.building.stopped = true
    this.set({ stopping: 'cancel' })
    this.resumeRun?.()
  }

  private isOver(): boolean {
    return this.state.phase === 'done' || this.state.phase === 'cancelled' || this.state.phase === 'failed'
  }

  private set(change: Partial<BatchState>): void {
    this.state = { ...this.state, ...change }
    this.opts.onChange(this.state)
  }

  private async runChunks(): Promise<BatchState> {
    if (this.chunks.length === 0) {
      this.set({ phase: 'done' })
      return this.state
    }
    let document: string | null = await this.build(0)
    if (document === null) return this.end('cancelled')
    for (let k = 0; k < this.chunks.length; k++) {
      const chunk = this.chunks[k]
      // Handing a large document over takes a task of its own.
      await yieldToPage()
      if (k > 0 && this.stopRequested === 'pause') {
        this.set({ phase: 'paused', stopping: null })
        await new Promise<void>((resolve) => (this.resumeRun = resolve))
        this.resumeRun = null
      }
      // The last look before the hand-over: from here to the send nothing
      // waits, so a stop asked for until now keeps this job back.
      if (this.stopRequested === 'cancel') return this.end('cancelled')
      const size = chunk.end - chunk.start
      const showDialog = k === 0 && !this.job.printerChosen
      const sending = this.opts.send({
        document,
        paperWidth: this.job.template.paperWidth,
        paperHeight: this.job.template.paperHeight,
        showDialog,
      })
      this.set({ phase: showDialog ? 'dialog' : 'printing', pending: size })
      // The next job is built while this one prints.
      const next = k + 1 < this.chunks.length ? this.build(k + 1) : Promise.resolve(null)
      let result: PrintChunkResult
      try {
        result = await sending
      } catch (e) {
        this.building.stopped = true
        await next
        this.set({ error: messageOf(e), pending: 0 })
        return this.end('failed')
      }
      if (result.result !== 'printed') {
        this.building.stopped = true
        await next
        if (result.pageRangeRefused) this.set({ pageRangeRefused: true })
        this.set({ pending: 0 })
        return this.end('cancelled')
      }
      this.set({ phase: 'printing', sent: this.state.sent + size, pending: 0 })
      if (this.opts.afterJob) {
        const answer = await this.opts.afterJob(chunk)
        const from = Math.min(chunk.end, Math.max(chunk.start, Math.trunc(answer.from)))
        if (from < chunk.end || answer.stop) {
          this.set({ sent: from })
          this.building.stopped = true
          await next
          this.building.stopped = false
          if (answer.stop) return this.end('cancelled')
          // The sheets from the first bad one on go again, in jobs of their own.
          const again = chunksOf(this.job.list.length - from, this.opts.chunkSize ?? CHUNK_SIZE).map((c) => ({
            start: c.start + from,
            end: c.end + from,
          }))
          this.chunks.splice(k + 1, this.chunks.length, ...again)
          document = await this.build(k + 1)
          if (document === null) return this.end('cancelled')
          continue
        }
      }
      if (k + 1 === this.chunks.length) return this.end('done')
      document = await next
      if (document === null) return this.end('cancelled')
    }
    return this.end('done')
  }

  private end(phase: 'done' | 'cancelled' | 'failed'): BatchState {
    this.set({ phase, stopping: null })
    return this.state
  }

  // Builds chunk k into the print area, a slice at a time; gives its
  // document, or null when the run was stopped meanwhile.
  private async build(k: number): Promise<string | null> {
    const { start, end } = this.chunks[k]
    const list = this.job.list.slice(start, end)
    await this.pages.preload({ ...this.job, list })
    if (this.building.stopped) return null
    this.pages.begin({ ...this.job, list, first: start, total: this.job.list.length })
    // Each sheet is written out as soon as it is set: a document of a few
    // hundred sheets written in one go would hold the page for a long moment.
    const writer = new PrintDocumentWriter(isShifted(this.job.offset))
    const step = (pos: number) => {
      this.pages.setPage(pos)
      writer.addSheet(this.pages.sheet(pos))
    }
    const finished = await runInSlices(list.length, step, {
      signal: this.building,
      onProgress: (done) => {
        if (k === 0) this.set({ prepared: start + done })
      },
    })
    if (!finished) return null
    this.pages.end()
    if (k > 0) this.set({ prepared: end })
    await yieldToPage()
    if (this.building.stopped) return null
    const t = this.job.template
    return writer.finish({
      title: `${t.name} ${start + 1}–${end} / ${this.job.list.length}`,
      pageSizeRule: pageSizeRule(t),
      fontFamily: getComputedStyle(this.root).fontFamily,
      offset: this.job.offset,
      backgroundImage: this.job.backgroundImage,
    })
  }
}
