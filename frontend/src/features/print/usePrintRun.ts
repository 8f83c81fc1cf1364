// A print run of the print page, from the click to the print record: the
// check before it and its findings, the run to the printer or to a PDF file
// in jobs (see batchPrint.ts), its progress, pause and cancel, and the
// messages at its end. The run belongs to the page: leaving it cancels.
import { computed, ref, shallowRef, type Ref, type ShallowRef } from 'vue'
import { PrintService } from '../../api/services'
import { messageOf } from '../../api/runtime'
import type { PrintChunk, Template } from '../../api/types'
import { backgroundImageUrl } from '../../certificate/backgroundImages'
import { applyPageSize } from '../../certificate/geometry'
import { TextMeasurer } from '../../certificate/textWidth'
import { runInSlices } from '../../util/slices'
import { numberRun, rowsForCheck } from './certificateNumbers'
import { BatchPrint, type BatchJob, type BatchState } from './batchPrint'
import { PreflightCheck, withoutBlankRows, type Finding } from './preflight'
import { formatRecordList, pdfBaseName } from './recordList'
import type { PageStatus } from './pageStatus'
import type { PrintRange } from './usePrintRange'
import { sheetCalibration, type PrintSettingsState } from './usePrintSettings'
import type { WorkbookImport } from './useWorkbookImport'
import type { RecordStatusState } from './useRecordStatus'

// A run goes to the printer or, exported, to a PDF file.
export type RunKind = 'print' | 'pdf'

export function usePrintRun(opts: {
  status: PageStatus
  currentTemplate: Ref<Template | null>
  workbook: WorkbookImport
  range: PrintRange
  settings: PrintSettingsState
  printArea: ShallowRef<HTMLElement | null>
  printFont: () => string
  /** Called when a run has given its records certificate numbers. */
  onNumbered?: () => void
  /** Follows each record's sheet through the run and asks after each job. */
  statuses?: RecordStatusState
}) {
  const { status, workbook, range, settings, statuses } = opts
  const { errorMsg, infoMsg } = status
  const checking = ref(false)
  const findings = shallowRef<Finding[] | null>(null)
  const skipBlank = ref(true)
  const batch = shallowRef<BatchState | null>(null)
  const runKind = ref<RunKind>('print')
  // From the click until the run has ended, dialogs and the joining of an
  // export's parts included: a second click in that time starts nothing.
  const claimed = ref(false)
  const joining = ref(false)
  let checkedJob: BatchJob | null = null
  let workbookName = ''
  let run: BatchPrint | null = null

  const printing = computed(() => {
    const phase = batch.value?.phase
    return phase === 'preparing' || phase === 'dialog' || phase === 'printing' || phase === 'paused'
  })
  const busy = computed(
    () => claimed.value || joining.value || checking.value || findings.value !== null || printing.value,
  )

  const printLabel = computed(() => {
    if (runKind.value !== 'print') return '打印'
    if (checking.value) return '正在检查…'
    if (settings.choosing.value) return '等待打印对话框…'
    switch (batch.value?.phase) {
      case 'preparing':
        return '正在准备打印…'
      case 'dialog':
        return '等待打印对话框…'
      case 'printing':
      case 'paused':
        return '正在打印…'
      default:
        return '打印'
    }
  })

  const exportLabel = computed(() => {
    if (runKind.value !== 'pdf') return '导出 PDF'
    if (checking.value) return '正在检查…'
    return printing.value || joining.value ? '正在导出…' : '导出 PDF'
  })

  const progressText = computed(() => {
    const b = batch.value
    if (!b) return ''
    if (runKind.value === 'pdf') {
      if (joining.value) return `正在合并 PDF…（共 ${b.sent} 张）`
      if (b.phase === 'preparing') return `正在准备导出 ${b.prepared} / ${b.total}…`
      if (b.phase === 'paused') return `已暂停，已写入 ${b.sent} / ${b.total} 张`
      const written = `正在导出，已写入 ${b.sent} / ${b.total} 张`
      if (b.stopping === 'cancel') return `${written}，正在取消，不会生成文件`
      if (b.stopping === 'pause')
        return b.pending > 0 ? `${written}，正在写入的 ${b.pending} 张写完后暂停` : `${written}，正在暂停`
      return written
    }
    switch (b.phase) {
      case 'preparing':
        return `正在准备打印 ${b.prepared} / ${b.total}…`
      case 'dialog':
        return `请在打印对话框中确认，共 ${b.total} 张${b.stopping === 'cancel' ? '，确认后取消' : ''}`
      case 'paused':
        return `已暂停，已发送 ${b.sent} / ${b.total} 张`
      case 'printing':
        return `正在打印，已发送 ${b.sent} / ${b.total} 张${printingTail(b)}`
      default:
        return ''
    }
  })

  // A job the host already has can't be called back: a stop says how many
  // sheets will still come out before it takes hold.
  function printingTail(b: BatchState): string {
    const stop = b.stopping === 'cancel' ? '取消' : b.stopping === 'pause' ? '暂停' : ''
    if (b.pending === 0) return stop ? `，正在${stop}` : ''
    const coming = `第 ${b.sent + 1}–${b.sent + b.pending} 张`
    if (!stop) return `，正在发送${coming}`
    return `，正在${stop}：${coming}已交给打印机，还会打印出来 ${b.pending} 张`
  }

  async function start(kind: RunKind) {
    if (busy.value) return
    claimed.value = true
    try {
      await checkAndPrint(kind)
    } finally {
      claimed.value = false
    }
  }

  async function checkAndPrint(kind: RunKind) {
    const t = opts.currentTemplate.value
    const r = range.listResult.value
    const data = workbook.excelData.value
    if (t && data && r && !r.ok) {
      errorMsg.value = r.error
      return
    }
    if (!t || !data || range.printList.value.length === 0) {
      errorMsg.value = '请先选择模板并导入 Excel'
      return
    }
    errorMsg.value = ''
    runKind.value = kind
    // What prints is fixed here: later changes of the page belong to the next print.
    const shown = workbook.shown.value
    const job: BatchJob = {
      template: JSON.parse(JSON.stringify(t)) as Template,
      rows: shown.rows,
      mapping: { ...shown.mapping },
      headers: data.headers,
      list: statuses ? statuses.listToPrint(range.printList.value) : range.printList.value,
      printHeader: settings.printHeader.value,
      printPageNo: settings.printPageNo.value,
    }
    if (job.list.length === 0) {
      infoMsg.value = '范围内的记录都已打印并确认'
      return
    }
    workbookName = data.fileName
    checking.value = true
    let found: Finding[]
    try {
      const check = new PreflightCheck({
        ...job,
        rows: rowsForCheck(job, workbook.headers.value),
        unparsed: shown.unparsed,
        measurer: TextMeasurer.shared(),
        inheritedFont: opts.printFont(),
      })
      await check.prepare()
      await runInSlices(job.list.length, (pos) => check.visit(pos))
      found = check.findings()
      const confirmed = kind === 'print' ? statuses?.confirmedFinding(job.list) : null
      if (confirmed) found.push(confirmed)
    } finally {
      checking.value = false
    }
    if (!status.alive()) return
    if (found.length > 0) {
      checkedJob = job
      skipBlank.value = true
      findings.value = found
      return
    }
    await printJob(job)
  }

  function closeFindings() {
    findings.value = null
    checkedJob = null
  }

  async function printAnyway() {
    const job = checkedJob
    const blank = findings.value?.some((f) => f.kind === 'blankRows') ?? false
    if (claimed.value) return
    claimed.value = true
    closeFindings()
    try {
      if (!job) return
      if (blank && skipBlank.value) job.list = withoutBlankRows(job.list, job.rows)
      if (job.list.length === 0) {
        infoMsg.value = '范围内没有可打印的记录'
        return
      }
      await printJob(job)
    } finally {
      claimed.value = false
    }
  }

  // An export's job is written to a temporary file; the host answers as a
  // printer that printed it.
  async function exportChunk(chunk: PrintChunk) {
    await PrintService.ExportPdfChunk(chunk)
    return {
      result: 'printed',
      dialogShown: false,
      paperWidth: chunk.paperWidth,
      paperHeight: chunk.paperHeight,
    } as const
  }

  // What a job carries beyond the sheets: the offset, the measurement for
  // fields that shrink to fit, and the picture when it is to be printed.
  // False when the picture can't be had (the error line says why).
  async function addStockOptions(job: BatchJob, kind: RunKind): Promise<boolean> {
    if (kind === 'print') {
      // The sheets are made for the printer's profile: it is chosen first.
      const chosen = await settings.choosePrinter(job.template).catch((e: unknown) => {
        if (status.alive()) errorMsg.value = messageOf(e)
        return undefined
      })
      if (chosen === null && status.alive()) infoMsg.value = '已取消打印'
      if (!chosen) return false
      job.offset = sheetCalibration(chosen.profile)
      job.printerChosen = true
      job.profileName = chosen.profileName
    } else {
      job.offset = await settings.storedOffset()
    }
    job.fit = { measurer: TextMeasurer.shared(), inheritedFont: opts.printFont() }
    const picture = job.template.backgroundImage
    if (!settings.printBackground.value || !picture) return true
    try {
      job.backgroundImage = await backgroundImageUrl(picture)
      return true
    } catch (e) {
      if (status.alive()) errorMsg.value = messageOf(e)
      return false
    }
  }

  async function printJob(job: BatchJob) {
    const root = opts.printArea.value
    if (!root) return
    // The last run's message belongs to it, not to this one.
    errorMsg.value = ''
    infoMsg.value = ''
    const kind = runKind.value
    const workbookFile = workbookName
    if (!(await addStockOptions(job, kind))) return
    if (kind === 'pdf') {
      let chosen: string
      try {
        chosen = await PrintService.BeginPdfExport(pdfBaseName(job.template.name, job.list))
      } catch (e) {
        if (status.alive()) errorMsg.value = messageOf(e)
        return
      }
      if (!chosen) return
      if (!status.alive()) {
        void PrintService.FinishPdfExport(false)
        return
      }
    }
    // Numbered before the first sheet is built; a number that could not be
    // kept stops the run before anything prints.
    try {
      if (await numberRun(job, workbook.headers.value, workbookFile)) opts.onNumbered?.()
    } catch (e) {
      if (kind === 'pdf') void PrintService.FinishPdfExport(false)
      if (status.alive()) errorMsg.value = `无法给证书编号：${messageOf(e)}`
      return
    }
    if (!status.alive()) {
      if (kind === 'pdf') void PrintService.FinishPdfExport(false)
      return
    }
    applyPageSize(document, job.template)
    // Sheets of stock are followed record by record; a PDF file spends none.
    const tracked = kind === 'print' && statuses ? await statuses.beginRun(job.template, workbookFile, job.list) : null
    let stoppedToFinishLater = false
    run = new BatchPrint(root, job, {
      send: kind === 'pdf' ? exportChunk : (chunk) => PrintService.PrintChunk(chunk),
      onChange: (state) => {
        if (status.alive()) batch.value = state
      },
      afterJob:
        tracked && statuses
          ? async (chunk) => {
              const answer = await statuses.afterJob(tracked, chunk)
              stoppedToFinishLater = answer.stop === true
              return answer
            }
          : undefined,
    })
    batch.value = run.current
    let end = await run.run()
    run = null
    if (tracked && statuses) await statuses.endRun(tracked, end.phase === 'done', end.sent)
    let written = ''
    if (kind === 'pdf') {
      // Joining the parts of a large export takes a while: the run stays
      // busy and says so until the file is there.
      joining.value = end.phase === 'done'
      try {
        written = await PrintService.FinishPdfExport(end.phase === 'done')
      } catch (e) {
        end = { ...end, phase: 'failed', error: messageOf(e) }
      } finally {
        joining.value = false
      }
    }
    const recorded = recordJob(job, workbookFile, kind, end)
    if (!status.alive()) return
    batch.value = null
    if (kind === 'pdf') {
      if (end.phase === 'done') infoMsg.value = `已导出 ${end.sent} 张证书到 ${written}`
      else if (end.phase === 'cancelled') infoMsg.value = '已取消导出，没有生成文件'
      else errorMsg.value = end.error
      await recorded
      return
    }
    const sent = `已发送 ${end.sent} 张证书到打印机`
    if (end.phase === 'done') {
      infoMsg.value = sent
    } else if (stoppedToFinishLater) {
      infoMsg.value = `已停止打印，${sent}，其余 ${end.total - end.sent} 张可稍后继续`
    } else if (end.phase === 'cancelled') {
      infoMsg.value = end.sent > 0 ? `已取消打印，${sent}` : '已取消打印'
      if (end.pageRangeRefused) errorMsg.value = '页码范围请用「指定记录」'
    } else {
      errorMsg.value = end.error
      if (end.sent > 0) infoMsg.value = sent
    }
    await recorded
  }

  // Every run goes into the print record, however it ended: the records that
  // went out, and those of a run that stopped early that did not.
  async function recordJob(job: BatchJob, workbookFile: string, kind: RunKind, end: BatchState) {
    const exported = kind === 'pdf'
    const result =
      end.phase === 'done' ? (exported ? 'exported' : 'printed') : end.phase === 'cancelled' ? 'cancelled' : 'failed'
    // An export that did not finish wrote no file.
    const out = exported && result !== 'exported' ? 0 : end.sent
    const remaining = formatRecordList(job.list.slice(out))
    try {
      await PrintService.AddPrintRecord({
        time: 0,
        templateName: job.template.name,
        fileName: workbookFile,
        records: formatRecordList(job.list.slice(0, out)),
        count: out,
        result,
        ...(remaining ? { remaining } : {}),
        ...(result === 'failed' && end.error ? { error: end.error } : {}),
        profile: job.profileName,
      })
    } catch (e) {
      if (status.alive() && !errorMsg.value) errorMsg.value = `打印记录未能保存：${messageOf(e)}`
    }
  }

  return {
    checking,
    findings,
    skipBlank,
    batch,
    runKind,
    printing,
    joining,
    busy,
    printLabel,
    exportLabel,
    progressText,
    start,
    closeFindings,
    printAnyway,
    pause: () => run?.pause(),
    resume: () => run?.resume(),
    cancel: () => run?.cancel(),
  }
}
