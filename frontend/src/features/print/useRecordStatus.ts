// The print page's side of the per-record print status: the statuses of the
// workbook shown under the template shown, what a print run sets (已打印 as
// each job leaves, 已确认 or 作废 as the operator answers for its sheets), the
// run's progress kept for a restart, and the offer to resume an interrupted
// run on the next visit.
import { computed, ref, shallowRef, watch, type Ref } from 'vue'
import { PrintService } from '../../api/services'
import { messageOf } from '../../api/runtime'
import type { RecordStatus, RunProgress, Template } from '../../api/types'
import type { JobAnswer } from './batchPrint'
import type { PageStatus } from './pageStatus'
import { NAMED_RECORDS, type Finding } from './preflight'
import { formatRecordList, parseRecordList } from './recordList'
import { firstColumnIdentity, StatusTable, type RowIdentity, type SheetStatus } from './recordStatus'
import type { Chunk } from './printChunks'
import type { PrintRange } from './usePrintRange'
import type { WorkbookImport } from './useWorkbookImport'

/** The question after a job: its sheets are the run's positions first … last (1-based). */
export interface SheetsQuestion {
  first: number
  last: number
  total: number
}

/** A run as the status follows it: fixed at its start. */
export interface TrackedRun {
  templateId: string
  templateName: string
  fileName: string
  table: StatusTable
  list: readonly number[]
}

const thousands = (n: number) => n.toLocaleString('en-US')

export function resumeText(p: Pick<RunProgress, 'sent' | 'total'>): string {
  return `上次打印在第 ${thousands(p.sent + 1)} 张（共 ${thousands(p.total)} 张）中断，从这里继续？`
}

export function useRecordStatus(opts: {
  status: PageStatus
  currentTemplate: Ref<Template | null>
  workbook: WorkbookImport
  range: PrintRange
  /** The record key column's identity of a row; the first column until one is marked. */
  identity?: Ref<RowIdentity>
}) {
  const { status, currentTemplate, workbook, range } = opts
  const { errorMsg, infoMsg } = status
  const table = shallowRef<StatusTable | null>(null)
  // Bumped at every change of the table, which itself is not reactive: a
  // table of thousands of records is rebuilt by no one for a status change.
  const version = ref(0)
  const onlyUnconfirmed = ref(false)
  const resumeOffer = shallowRef<RunProgress | null>(null)
  const question = shallowRef<SheetsQuestion | null>(null)
  let answerQuestion: ((a: JobAnswer) => void) | null = null
  let loads = 0

  const identity = () => opts.identity?.value ?? firstColumnIdentity
  const bookOf = () => {
    const t = currentTemplate.value
    const data = workbook.excelData.value
    return t && data ? { templateId: t.id, fileName: data.fileName } : null
  }

  // A new template or workbook (or key column): its statuses, and the run it left unfinished.
  watch(
    [() => currentTemplate.value?.id, workbook.excelData, () => opts.identity?.value],
    async () => {
      const load = ++loads
      const book = bookOf()
      table.value = null
      resumeOffer.value = null
      version.value++
      if (!book) return
      const rows = workbook.rows.value
      try {
        const [stored, progress] = await Promise.all([
          PrintService.GetRecordStatuses(book.templateId, book.fileName),
          PrintService.GetRunProgress(book.templateId, book.fileName),
        ])
        if (!status.alive() || load !== loads) return
        table.value = new StatusTable(rows, identity(), stored ?? [])
        version.value++
        if (progress && progress.sent < progress.total) resumeOffer.value = progress
      } catch (e) {
        if (status.alive() && load === loads) errorMsg.value = `打印状态未能读取：${messageOf(e)}`
      }
    },
    { immediate: true },
  )

  function statusOf(index: number): SheetStatus {
    void version.value
    return table.value?.statusOf(index) ?? 'unprinted'
  }

  const counts = computed(() => {
    void version.value
    return table.value?.counts() ?? null
  })

  /** The record after `index` that the operator has not confirmed; null when there is none. */
  function nextUnconfirmed(index: number): number | null {
    return table.value?.nextUnconfirmed(index) ?? null
  }

  /** The range to print: without confirmed records when only unconfirmed ones are asked for. */
  function listToPrint(list: readonly number[]): readonly number[] {
    const t = table.value
    return onlyUnconfirmed.value && t ? t.unconfirmedOf(list) : list
  }

  /** The check before printing: records of the range already printed and confirmed. */
  function confirmedFinding(list: readonly number[]): Finding | null {
    const t = table.value
    const count = t?.confirmedIn(list) ?? 0
    if (!t || count === 0) return null
    const records: number[] = []
    for (const i of list) {
      if (records.length === NAMED_RECORDS) break
      if (t.statusOf(i) === 'confirmed') records.push(i + 1)
    }
    return { kind: 'confirmed', count, records }
  }

  async function save(run: TrackedRun, indices: readonly number[], to: RecordStatus['status']) {
    if (indices.length === 0) return
    const changes = run.table.set(indices, to)
    if (table.value === run.table) version.value++
    try {
      await PrintService.SetRecordStatuses(run.templateId, run.fileName, changes)
    } catch (e) {
      if (status.alive()) errorMsg.value = `打印状态未能保存：${messageOf(e)}`
    }
  }

  async function saveProgress(run: TrackedRun, sent: number) {
    try {
      await PrintService.SaveRunProgress({
        templateId: run.templateId,
        templateName: run.templateName,
        fileName: run.fileName,
        records: formatRecordList(run.list),
        total: run.list.length,
        sent,
        time: 0,
      })
    } catch (e) {
      if (status.alive()) errorMsg.value = `打印进度未能保存：${messageOf(e)}`
    }
  }

  async function clearProgress(templateId: string, fileName: string) {
    try {
      await PrintService.ClearRunProgress(templateId, fileName)
    } catch (e) {
      if (status.alive()) errorMsg.value = `打印进度未能保存：${messageOf(e)}`
    }
  }

  /** A print run begins: it is followed from here, and kept in case it is interrupted. */
  async function beginRun(template: Template, fileName: string, list: readonly number[]): Promise<TrackedRun> {
    const own = table.value
    const mine = own && bookOf()?.templateId === template.id && bookOf()?.fileName === fileName
    const run: TrackedRun = {
      templateId: template.id,
      templateName: template.name,
      fileName,
      table: mine ? own : new StatusTable(workbook.rows.value, identity()),
      list,
    }
    resumeOffer.value = null
    await saveProgress(run, 0)
    return run
  }

  /**
   * A job's sheets went to the printer: they are 已打印, and the operator says
   * whether they came out right. Sheets before the first bad one are 已确认,
   * the rest 作废 and back in the run.
   */
  async function afterJob(run: TrackedRun, job: Chunk): Promise<JobAnswer> {
    await save(run, run.list.slice(job.start, job.end), 'printed')
    await saveProgress(run, job.end)
    if (!status.alive()) return { from: job.end, stop: true }
    const answer = await new Promise<JobAnswer>((resolve) => {
      answerQuestion = resolve
      question.value = { first: job.start + 1, last: job.end, total: run.list.length }
    })
    // Left unanswered (the page went away): the sheets stay 已打印, the run ends here.
    if (!status.alive()) return { from: job.end, stop: true }
    const from = Math.min(job.end, Math.max(job.start, answer.from))
    await save(run, run.list.slice(job.start, from), 'confirmed')
    await save(run, run.list.slice(from, job.end), 'void')
    if (from < job.end) await saveProgress(run, from)
    return { from, stop: answer.stop }
  }

  /** The operator's answer to the question shown. */
  function answer(a: JobAnswer) {
    const resolve = answerQuestion
    answerQuestion = null
    question.value = null
    resolve?.(a)
  }

  /**
   * The run ended. Finished, it is forgotten; stopped or failed after some
   * sheets went out, its progress stays for the next visit.
   */
  async function endRun(run: TrackedRun, finished: boolean, sent: number) {
    if (finished || sent === 0) await clearProgress(run.templateId, run.fileName)
    else await saveProgress(run, sent)
  }

  /** Leaving the page: a question still open ends the run where it stands. */
  function dispose() {
    if (answerQuestion && question.value) answer({ from: question.value.last, stop: true })
  }

  /** 继续: the interrupted run's records not yet printed go into 指定记录. */
  function acceptResume() {
    const p = resumeOffer.value
    resumeOffer.value = null
    if (!p) return
    const parsed = parseRecordList(p.records, workbook.totalCount.value)
    if (!parsed.ok) {
      errorMsg.value = `上次打印的记录与当前表格不符：${parsed.error}`
      return
    }
    const rest = parsed.list.slice(p.sent)
    range.useList(formatRecordList(rest))
    errorMsg.value = ''
    infoMsg.value = `已将剩余 ${thousands(rest.length)} 张的记录填入「指定记录」`
  }

  /** 不用了: the interrupted run is let go. */
  function dismissResume() {
    const p = resumeOffer.value
    resumeOffer.value = null
    if (p) void clearProgress(p.templateId, p.fileName)
  }

  return {
    table,
    onlyUnconfirmed,
    resumeOffer,
    question,
    counts,
    statusOf,
    nextUnconfirmed,
    listToPrint,
    confirmedFinding,
    beginRun,
    afterJob,
    answer,
    endRun,
    dispose,
    acceptResume,
    dismissResume,
  }
}

export type RecordStatusState = ReturnType<typeof useRecordStatus>
