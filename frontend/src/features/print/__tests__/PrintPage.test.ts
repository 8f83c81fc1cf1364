import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import PrintPage from '../PrintPage.vue'
import { FakeFailure, installFakeHost, type FakeHost } from '../../../api/fake'
import { fingerprint } from '../recordStatus'
import { METHOD_IDS } from '../../../api/methods'
import type { ExcelData, PrintChunk, RecordStatus, RunProgress, Template, TemplateField } from '../../../api/types'

const LIST = METHOD_IDS.TemplateService.ListTemplates
const {
  ImportExcel: IMPORT,
  PrintChunk: PRINT,
  AddPrintRecord: RECORD,
  GetPrintSettings: SETTINGS,
  BeginPdfExport: BEGIN_PDF,
  ExportPdfChunk: PDF_CHUNK,
  FinishPdfExport: FINISH_PDF,
  GetRecordStatuses: GET_STATUSES,
  SetRecordStatuses: SET_STATUSES,
  GetRunProgress: GET_PROGRESS,
  SaveRunProgress: SAVE_PROGRESS,
  ClearRunProgress: CLEAR_PROGRESS,
  ChoosePrinter: CHOOSE,
} = METHOD_IDS.PrintService

// The host's print status, kept for the test's page: statuses by key, and the unfinished run.
let statusStore: { statuses: Map<string, RecordStatus>; progress: RunProgress | null }
const statusHandlers = () => ({
  [GET_STATUSES]: () => [...statusStore.statuses.values()],
  [SET_STATUSES]: (_t: string, _f: string, changes: RecordStatus[]) => {
    for (const c of changes) {
      if (c.status === 'unprinted') statusStore.statuses.delete(c.key)
      else statusStore.statuses.set(c.key, c)
    }
  },
  [GET_PROGRESS]: () => statusStore.progress,
  [SAVE_PROGRESS]: (p: RunProgress) => {
    statusStore.progress = p
  },
  [CLEAR_PROGRESS]: () => {
    statusStore.progress = null
  },
})

const defaultProfile = { printer: '', offsetX: 0, offsetY: 0, scaleX: 100, scaleY: 100 }
// The host's choice of a run's printer: the dialog's, with the default profile.
const chosen = (over: Record<string, unknown> = {}) => ({
  result: 'chosen',
  printer: 'Office Printer',
  dialogShown: true,
  profile: defaultProfile,
  ...over,
})

const field = (id: string, name: string, over: Partial<TemplateField> = {}): TemplateField => ({
  id,
  name,
  content: '',
  x: 20,
  y: 30,
  fontSize: 18,
  bold: false,
  color: '#000000',
  align: 'left',
  width: 0,
  fontFamily: '',
  ...over,
})

const diploma: Template = {
  id: 't1',
  name: '运动会奖状',
  paperWidth: 210,
  paperHeight: 297,
  background: '',
  updatedAt: 20,
  fields: [
    field('fn', '姓名'),
    field('fa', '奖项', { content: '优秀奖', x: 50, y: 120.5, fontSize: 24, bold: true }),
    field('fx', '备注', { content: '固定文字' }),
    field('fe', ''),
  ],
}
const other: Template = { ...diploma, id: 't2', name: '参赛证明', updatedAt: 10, fields: [field('g1', '姓名')] }

const table = (n: number): ExcelData => ({
  fileName: '名单.xlsx',
  headers: ['序号', '姓名', '获奖项目', ''],
  rows: Array.from({ length: n }, (_, i) => [String(i + 1), `选手${i + 1}`, i === 1 ? '' : `奖${i + 1}`, `x${i + 1}`]),
})

let host: FakeHost
let imports: unknown[]
let printResult: unknown
let wrapper: VueWrapper | null = null

// What the print area held when each print job was sent: every page's class
// names of its blocks and their texts.
interface SentJob {
  chunk: PrintChunk
  pages: HTMLElement[]
}
let sent: SentJob[]

function start(list: unknown = [diploma, other]) {
  statusStore = { statuses: new Map(), progress: null }
  imports = []
  sent = []
  printResult = undefined
  host = installFakeHost({
    [LIST]: () => list,
    [IMPORT]: () => imports.shift() ?? null,
    [SETTINGS]: () => ({ offsetX: 0, offsetY: 0 }),
    [CHOOSE]: () => chosen(),
    [PRINT]: (chunk: PrintChunk) => {
      sent.push({ chunk, pages: pages().map((p) => p.cloneNode(true) as HTMLElement) })
      return printResult ?? { result: 'printed', dialogShown: chunk.showDialog, paperWidth: 210, paperHeight: 297 }
    },
    [RECORD]: (r: unknown) => r,
    ...statusHandlers(),
  })
}

async function mountPage() {
  const app = document.createElement('div')
  app.id = 'app'
  document.body.appendChild(app)
  wrapper = mount(PrintPage, { attachTo: app })
  await flushPromises()
  return wrapper
}

async function importTable(w: VueWrapper, data: unknown) {
  imports.push(data)
  await w.get('.import-btn').trigger('click')
  await flushPromises()
}

const texts = (w: VueWrapper, sel: string) => w.findAll(sel).map((e) => e.text())
const previewTexts = (w: VueWrapper) => w.findAll('.p-field').map((e) => e.element.textContent)
const printRoot = () => document.body.querySelector(':scope > .print-root')
const pages = () => Array.from(document.querySelectorAll('.print-root .cert-page')) as HTMLElement[]
const selectValues = (w: VueWrapper) => w.findAll('.m-select').map((s) => (s.element as HTMLSelectElement).value)
const nextButton = (w: VueWrapper) => w.findAll('.nav-btn')[1]

/** Presses 打印, answers the check's dialog with 仍然打印 when it shows, and waits for the run to end. */
async function print(w: VueWrapper) {
  await w.get('.print-btn').trigger('click')
  await vi.waitFor(() => {
    if (w.find('.print-anyway-btn').exists() || !(w.get('.print-btn').element as HTMLButtonElement).disabled) return
    throw new Error('still checking')
  })
  if (w.find('.print-anyway-btn').exists()) await w.get('.print-anyway-btn').trigger('click')
  await vi.waitFor(
    async () => {
      if (w.find('.all-good-btn').exists()) await w.get('.all-good-btn').trigger('click')
      if ((w.get('.print-btn').element as HTMLButtonElement).disabled) throw new Error('still printing')
    },
    { timeout: 5000 },
  )
  await flushPromises()
}

beforeEach(() => start())
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  host.restore()
  document.body.innerHTML = ''
  document.getElementById('page-size-style')?.remove()
})

describe('PrintPage before an import', () => {
  it('selects the first listed template and previews its fixed texts', async () => {
    const w = await mountPage()
    expect(texts(w, '.tpl-select option')).toEqual(['运动会奖状', '参赛证明'])
    expect((w.get('.tpl-select').element as HTMLSelectElement).value).toBe('t1')
    expect(w.find('.hint').exists()).toBe(true)
    expect(w.find('.preview-meta').exists()).toBe(false)
    expect(w.find('.print-controls').exists()).toBe(false)
    expect(previewTexts(w)).toEqual(['', '优秀奖', '固定文字', ''])
    // 600 px over 210 mm until the container is measured.
    const paper = w.get('.paper').element as HTMLElement
    expect(parseFloat(paper.style.width)).toBeCloseTo(600, 6)
    expect(parseFloat(paper.style.height)).toBeCloseTo(297 * (600 / 210), 6)
    expect(paper.style.background).toBe('rgb(255, 255, 255)')
  })

  it('shows the host message when the list fails, and importing still works', async () => {
    start(new FakeFailure('模板文件读取失败'))
    const w = await mountPage()
    expect(w.get('.error').text()).toBe('模板文件读取失败')
    expect(w.findAll('.tpl-select option')).toHaveLength(0)
    expect(w.get('.empty-tip').text()).toBe('请先选择模板')
    expect(printRoot()).toBeNull()
    await importTable(w, table(2))
    expect(w.find('.error').exists()).toBe(false)
    expect(w.get('.info').text()).toBe('已导入「名单.xlsx」，共 2 条记录')
    expect(w.findAll('.match-row')).toHaveLength(0)
    expect(w.find('.print-controls').exists()).toBe(false)
    await w.get('.edit-tpl-btn').trigger('click')
    expect(w.emitted('edit-template')).toBeUndefined()
  })

  it.each([[[]], [null]])('without templates (%o) says where they are made and offers to make one', async (list) => {
    start(list)
    const w = await mountPage()
    expect(w.find('.empty-tip').exists()).toBe(false)
    expect(w.get('.first-run-title').text()).toBe('还没有证书模板')
    expect(w.get('.first-run-text').text()).toContain('「配置模板」')
    await w.get('.first-run-btn').trigger('click')
    expect(w.emitted('create-template')).toHaveLength(1)
  })
})

describe('the preview width', () => {
  type Report = (entries: { contentRect: { width: number; height: number } }[]) => void
  let report: Report | null = null
  let watched: Element | null = null
  let stopped = false

  beforeEach(() => {
    report = null
    stopped = false
    globalThis.ResizeObserver = class {
      constructor(cb: Report) {
        report = cb
      }
      observe(el: Element) {
        watched = el
      }
      disconnect() {
        stopped = true
      }
      unobserve() {}
    } as unknown as typeof ResizeObserver
  })
  afterEach(() => {
    delete (globalThis as { ResizeObserver?: unknown }).ResizeObserver
  })

  it("fits the container's width and height, and never drops below 200 px tall", async () => {
    const w = await mountPage()
    expect(watched).toBe(w.get('.preview-wrap').element)
    const paper = () => w.get('.paper').element as HTMLElement
    report!([{ contentRect: { width: 840, height: 1400 } }])
    await flushPromises()
    expect(parseFloat(paper().style.width)).toBeCloseTo(840, 6)
    // 4 px per mm: the award field sits at 50 mm, 120.5 mm; 24 pt type.
    const award = w.findAll('.p-field')[1].element as HTMLElement
    expect([parseFloat(award.style.left), parseFloat(award.style.top)]).toEqual([200, 482])
    expect(parseFloat(award.style.fontSize)).toBeCloseTo(24 * 0.3528 * 4, 6)
    // The A4 portrait sheet in a wide, low pane: as tall as the pane.
    report!([{ contentRect: { width: 840, height: 594 } }])
    await flushPromises()
    expect([parseFloat(paper().style.width), parseFloat(paper().style.height)]).toEqual([420, 594])
    report!([{ contentRect: { width: 150, height: 150 } }])
    await flushPromises()
    expect(parseFloat(paper().style.height)).toBeCloseTo(200, 1)
    w.unmount()
    wrapper = null
    expect(stopped).toBe(true)
  })
})

describe('PrintPage with an imported table', () => {
  it('matches fields by name and previews record 1', async () => {
    const w = await mountPage()
    await importTable(w, table(10))
    expect(w.get('.file-name').text()).toBe('名单.xlsx')
    expect(w.get('.info').text()).toBe('已导入「名单.xlsx」，共 10 条记录')
    expect(texts(w, '.m-field')).toEqual(['姓名', '奖项', '备注', '未命名'])
    // 奖项 is contained in 获奖项目; the nameless field takes the empty header.
    expect(selectValues(w)).toEqual(['1', '2', '-1', '3'])
    expect(texts(w, '.match-row:first-child option')).toEqual([
      '（未匹配）',
      '序号',
      '姓名',
      '获奖项目',
      '第 4 列',
      '证书编号（自动编号）',
    ])
    expect(previewTexts(w)).toEqual(['选手1', '奖1', '固定文字', 'x1'])
    expect(w.get('.meta-total').text()).toBe('第 1 / 10 张')
    expect(w.get('.print-controls').text()).toContain('打印范围（共 10 张）')
    const [from, to] = w.findAll('.range-input').map((e) => e.element as HTMLInputElement)
    expect([from.value, to.value, to.max]).toEqual(['1', '10', '10'])
  })

  it('lets the operator unmatch or remap a field', async () => {
    const w = await mountPage()
    await importTable(w, table(3))
    await w.findAll('.m-select')[1].setValue('-1')
    expect(previewTexts(w)[1]).toBe('优秀奖')
    await w.findAll('.m-select')[2].setValue('0')
    expect(previewTexts(w)[2]).toBe('1')
    expect(selectValues(w)).toEqual(['1', '-1', '0', '3'])
    // The print area stays empty until printing.
    expect(pages()).toHaveLength(0)
  })

  it('steps through the records without touching the print area', async () => {
    const w = await mountPage()
    await importTable(w, table(3))
    const [prev, next] = w.findAll('.nav-btn')
    expect(prev.attributes('disabled')).toBeDefined()
    const changes: MutationRecord[] = []
    const observer = new MutationObserver((m) => changes.push(...m))
    observer.observe(printRoot()!, { subtree: true, childList: true, characterData: true, attributes: true })
    await next.trigger('click')
    // Record 2 has an empty award cell: the fixed content shows instead.
    expect(previewTexts(w)).toEqual(['选手2', '优秀奖', '固定文字', 'x2'])
    await next.trigger('click')
    expect(w.get('.meta-total').text()).toBe('第 3 / 3 张')
    expect(next.attributes('disabled')).toBeDefined()
    await next.trigger('click')
    expect(w.get('.meta-total').text()).toBe('第 3 / 3 张')
    await prev.trigger('click')
    expect(w.get('.meta-total').text()).toBe('第 2 / 3 张')
    await w.findAll('.m-select')[0].setValue('-1')
    await w.findAll('.range-input')[1].setValue('2')
    await w.get('.settings-btn').trigger('click')
    await w.findAll('.settings-panel input')[1].setValue(true)
    await flushPromises()
    observer.disconnect()
    expect(changes).toHaveLength(0)
  })

  it('keeps the table when the dialog is cancelled or the import fails', async () => {
    const w = await mountPage()
    await importTable(w, table(3))
    await nextButton(w).trigger('click')
    await importTable(w, null)
    expect(w.find('.info').exists()).toBe(false)
    expect(w.find('.error').exists()).toBe(false)
    expect(w.get('.meta-total').text()).toBe('第 2 / 3 张')
    await importTable(w, new FakeFailure('无法打开 Excel 文件：not a zip file'))
    expect(w.get('.error').text()).toBe('无法打开 Excel 文件：not a zip file')
    expect(previewTexts(w)[0]).toBe('选手2')
    expect((w.get('.import-btn').element as HTMLButtonElement).disabled).toBe(false)
  })

  it('disables the import button while the call is pending', async () => {
    let answer: (v: unknown) => void = () => undefined
    host.restore()
    host = installFakeHost({ [LIST]: () => [diploma], [IMPORT]: () => new Promise((r) => (answer = r)) })
    const w = await mountPage()
    await w.get('.import-btn').trigger('click')
    await flushPromises()
    expect((w.get('.import-btn').element as HTMLButtonElement).disabled).toBe(true)
    answer(table(1))
    await flushPromises()
    expect((w.get('.import-btn').element as HTMLButtonElement).disabled).toBe(false)
  })

  it('handles a table without data rows', async () => {
    const w = await mountPage()
    await importTable(w, { fileName: '空.xlsx', headers: ['姓名'], rows: [] })
    expect(w.get('.info').text()).toBe('已导入「空.xlsx」，共 0 条记录')
    expect(w.get('.meta-total').text()).toBe('第 1 / 0 张')
    expect(w.findAll('.nav-btn').every((b) => b.attributes('disabled') !== undefined)).toBe(true)
    expect(w.get('.print-controls').text()).toContain('共 0 张')
    expect(w.findAll('.range-input').map((e) => (e.element as HTMLInputElement).value)).toEqual(['1', '1'])
    expect(printRoot()).not.toBeNull()
    expect(pages()).toHaveLength(0)
    await w.get('.print-btn').trigger('click')
    await flushPromises()
    expect(w.get('.error').text()).toBe('请先选择模板并导入 Excel')
    expect(document.getElementById('page-size-style')).toBeNull()
    expect(host.calls.filter((c) => c.id === PRINT)).toHaveLength(0)
  })

  it('shows every field of another template as unmatched', async () => {
    const w = await mountPage()
    await importTable(w, table(3))
    await nextButton(w).trigger('click')
    await w.get('.tpl-select').setValue('t2')
    expect(selectValues(w)).toEqual(['-1'])
    expect(w.get('.meta-total').text()).toBe('第 2 / 3 张')
    expect(previewTexts(w)).toEqual([''])
  })

  it('opens the editor with the record as sample data', async () => {
    const w = await mountPage()
    await importTable(w, table(3))
    await nextButton(w).trigger('click')
    await w.get('.edit-tpl-btn').trigger('click')
    const [[tpl, sample, source]] = w.emitted('edit-template') as [Template, Record<string, string>, string][]
    expect(tpl).toEqual(diploma)
    // Record 2's award cell is empty, so the award field is left out; the
    // record's cells go along by column name for patterns, the blank header's left out.
    expect(sample).toEqual({ fn: '选手2', fe: 'x2', '{序号}': '2', '{姓名}': '选手2', '{获奖项目}': '' })
    expect(source).toBe('第 2 行')
  })

  it('opens the editor without sample data before an import', async () => {
    const w = await mountPage()
    await w.get('.edit-tpl-btn').trigger('click')
    expect(w.emitted('edit-template')![0].slice(1)).toEqual([{}, ''])
  })
})

describe('the print area', () => {
  async function printRange(from: string, to: string, opts: { header?: boolean; pageNo?: boolean } = {}) {
    const w = await mountPage()
    await importTable(w, table(10))
    await w.get('.settings-btn').trigger('click')
    const [header, pageNo] = w.findAll('.settings-panel input')
    if (opts.header) await header.setValue(true)
    if (opts.pageNo) await pageNo.setValue(true)
    const [a, b] = w.findAll('.range-input')
    await a.setValue(from)
    await b.setValue(to)
    await print(w)
    return w
  }
  const sentPages = () => sent.flatMap((j) => j.pages)

  it('lies outside #app as a child of the body', async () => {
    await mountPage()
    const root = printRoot()!
    expect(root.parentElement).toBe(document.body)
    expect(document.getElementById('app')!.contains(root)).toBe(false)
    expect(Array.from(document.body.children).indexOf(root)).toBeGreaterThan(
      Array.from(document.body.children).indexOf(document.getElementById('app')!),
    )
  })

  it('holds one page per record of the range with header and page numbers while it is sent', async () => {
    await printRange('5', '7', { header: true, pageNo: true })
    const ps = sentPages()
    expect(ps).toHaveLength(3)
    expect(ps.map((p) => p.querySelector('.cert-pageno')!.textContent)).toEqual(['1 / 3', '2 / 3', '3 / 3'])
    expect(ps.map((p) => p.querySelector('.cert-header')!.textContent)).toEqual([
      '运动会奖状',
      '运动会奖状',
      '运动会奖状',
    ])
    expect(Array.from(ps[0].children).map((c) => c.className)).toEqual([
      'cert-header',
      'cert-field',
      'cert-field',
      'cert-field',
      'cert-field',
      'cert-pageno',
    ])
    expect(Array.from(ps[2].querySelectorAll('.cert-field')).map((f) => f.textContent)).toEqual([
      '选手7',
      '奖7',
      '固定文字',
      'x7',
    ])
    expect(ps[0].style.width).toBe('210mm')
    expect(ps[0].style.background).toBe('rgb(255, 255, 255)')
    const award = ps[0].querySelectorAll('.cert-field')[1] as HTMLElement
    expect([award.style.left, award.style.top, award.style.fontSize, award.style.fontWeight]).toEqual([
      '50mm',
      '120.5mm',
      '24pt',
      '700',
    ])
    // Once sent, the print area is emptied again.
    expect(pages()).toHaveLength(0)
  })

  it('prints a backwards range in ascending order and leaves out header and numbers when off', async () => {
    await printRange('7', '3')
    const ps = sentPages()
    expect(ps.map((p) => p.querySelector('.cert-field')!.textContent)).toEqual([
      '选手3',
      '选手4',
      '选手5',
      '选手6',
      '选手7',
    ])
    expect(ps.some((p) => p.querySelector('.cert-header, .cert-pageno'))).toBe(false)
  })

  it('counts an emptied range box as the first record', async () => {
    await printRange('', '2')
    expect(sentPages().map((p) => p.querySelector('.cert-field')!.textContent)).toEqual(['选手1', '选手2'])
  })

  it('writes the page size, sends the document through the dialog and says how many were sent', async () => {
    const w = await printRange('5', '7')
    expect(document.getElementById('page-size-style')!.textContent).toBe('@page { size: 210mm 297mm; margin: 0; }')
    // The printer was chosen before the sheets were made: the job asks nothing.
    expect(sent.map((j) => [j.chunk.paperWidth, j.chunk.paperHeight, j.chunk.showDialog])).toEqual([[210, 297, false]])
    const doc = new DOMParser().parseFromString(sent[0].chunk.document, 'text/html')
    expect(doc.querySelectorAll('body > .print-root > .cert-page')).toHaveLength(3)
    expect(doc.head.querySelector('style')!.textContent).toContain('@page { size: 210mm 297mm; margin: 0; }')
    expect(doc.title).toBe('运动会奖状 1–3 / 3')
    expect(w.find('.error').exists()).toBe(false)
    expect(w.get('.info').text()).toBe('已发送 3 张证书到打印机')
  })

  it('shows the host message when printing fails', async () => {
    printResult = new FakeFailure('无法获取当前窗口')
    const w = await printRange('1', '1')
    expect(w.get('.error').text()).toBe('无法获取当前窗口')
  })

  it('goes away with the view', async () => {
    const w = await mountPage()
    expect(printRoot()).not.toBeNull()
    w.unmount()
    wrapper = null
    expect(printRoot()).toBeNull()
  })
})

describe('the print status of the records', { timeout: 30_000 }, () => {
  // Records 1–3 printed and confirmed with the values they have now, 4 with other values.
  function seed(data: ExcelData) {
    for (const i of [0, 1, 2, 3]) {
      const values = i === 3 ? [...data.rows[i], 'old'] : data.rows[i]
      statusStore.statuses.set(data.rows[i][0], {
        key: data.rows[i][0],
        fingerprint: fingerprint(values),
        status: 'confirmed',
      })
    }
  }

  it("shows each record's status, warns of confirmed records and prints only the unconfirmed ones", async () => {
    const data = table(10)
    seed(data)
    const w = await mountPage()
    await importTable(w, data)
    expect(w.get('.record-status').text()).toBe('已确认')
    await w.get('.next-unconfirmed-btn').trigger('click')
    expect(w.get('.meta-total').text()).toBe('第 4 / 10 张')
    expect(w.get('.record-status').text()).toBe('已修改')
    await w.get('.print-btn').trigger('click')
    await vi.waitFor(() => w.get('.print-anyway-btn'))
    expect(texts(w, '.finding-text')).toContain('其中 3 条已打印并确认')
    await w.get('.back-btn').trigger('click')
    await w.get('.unconfirmed-toggle input').setValue(true)
    await print(w)
    expect(sent.map((j) => j.pages.length)).toEqual([7])
    expect(statusStore.statuses.get('4')?.status).toBe('confirmed')
    expect(statusStore.statuses.get('4')?.fingerprint).toBe(fingerprint(data.rows[3]))
  })

  it('offers to go on from where the last run was interrupted', async () => {
    statusStore.progress = {
      templateId: 't1',
      templateName: '运动会奖状',
      fileName: '名单.xlsx',
      records: '1-10',
      total: 10,
      sent: 4,
      time: 1,
    }
    const w = await mountPage()
    await importTable(w, table(10))
    expect(w.get('.resume-text').text()).toBe('上次打印在第 5 张（共 10 张）中断，从这里继续？')
    await w.get('.resume-accept-btn').trigger('click')
    expect((w.get('.record-list-input').element as HTMLInputElement).value).toBe('5-10')
    expect(w.get('.info').text()).toBe('已将剩余 6 张的记录填入「指定记录」')
    expect(w.find('.resume').exists()).toBe(false)
  })
})

describe('the preview by the calibration', () => {
  it('moves and stretches what prints, not the stock, when asked to', async () => {
    host.restore()
    host = installFakeHost({
      [LIST]: () => [diploma],
      [SETTINGS]: () => ({ offsetX: 2, offsetY: -1, scaleX: 100.5, scaleY: 100 }),
    })
    const w = await mountPage()
    await w.get('.settings-btn').trigger('click')
    expect(w.find('.p-calibrated').exists()).toBe(false)
    await w.get('.preview-calibrated').setValue(true)
    const shifted = w.get('.p-calibrated').element as HTMLElement
    const pxPerMm = 600 / 210
    expect(shifted.style.transform).toBe(`translate(${2 * pxPerMm}px, ${-1 * pxPerMm}px) scale(1.005, 1)`)
    expect(shifted.querySelectorAll('.p-field')).toHaveLength(4)
  })
})

// Runs of hundreds of sheets, with a question after each job: more than the default time on a busy machine.
describe('a print run in several jobs', { timeout: 30_000 }, () => {
  // Each job, and the choice of the printer, waits for the test to answer it.
  let answers: ((r: unknown) => void)[]
  let choices: ((r: unknown) => void)[]
  let asked: unknown[]
  let recorded: unknown[]

  beforeEach(() => {
    answers = []
    choices = []
    asked = []
    recorded = []
    host.restore()
    host = installFakeHost({
      [LIST]: () => [{ ...diploma, fields: [field('fn', '姓名')] }],
      [IMPORT]: () => imports.shift() ?? null,
      [SETTINGS]: () => ({ offsetX: 0, offsetY: 0 }),
      [CHOOSE]: (request: unknown) => {
        asked.push(request)
        return new Promise((r) => choices.push(r))
      },
      [PRINT]: (chunk: PrintChunk) => {
        sent.push({ chunk, pages: pages().map((p) => p.cloneNode(true) as HTMLElement) })
        return new Promise((r) => answers.push(r))
      },
      [RECORD]: (r: unknown) => {
        recorded.push(r)
        return r
      },
      ...statusHandlers(),
    })
  })

  const printed = (dialog: boolean) => ({ result: 'printed', dialogShown: dialog, paperWidth: 210, paperHeight: 297 })
  const printBtn = (w: VueWrapper) => w.get('.print-btn').element as HTMLButtonElement
  // 全部正常 to the question after a job.
  async function allGood(w: VueWrapper) {
    await vi.waitFor(() => w.get('.all-good-btn'))
    await w.get('.all-good-btn').trigger('click')
  }
  const waitForJobs = (n: number) =>
    vi.waitFor(() => {
      if (sent.length < n) throw new Error(`${sent.length} jobs so far`)
    })

  async function startRun(records: number) {
    const w = await mountPage()
    await importTable(w, table(records))
    await w.get('.settings-btn').trigger('click')
    await w.findAll('.settings-panel input')[1].setValue(true)
    await w.get('.print-btn').trigger('click')
    return w
  }

  const choose = (over: Record<string, unknown> = {}) =>
    vi.waitFor(() => {
      if (choices.length === 0) throw new Error('no printer choice yet')
      choices.shift()!(chosen(over))
    })

  it('sends 450 certificates as jobs of 200, 200 and 50, numbered across the run, the printer chosen first', async () => {
    const w = await startRun(450)
    // A second press while the print dialog chooses the printer starts nothing.
    await vi.waitFor(() => expect(choices).toHaveLength(1))
    await w.get('.print-btn').trigger('click')
    expect(printBtn(w).disabled).toBe(true)
    expect(printBtn(w).textContent).toBe('等待打印对话框…')
    expect(asked).toEqual([{ templateId: 't1', paperWidth: 210, paperHeight: 297, showDialog: false }])
    expect(sent).toHaveLength(0)
    await choose()
    await waitForJobs(1)
    answers.shift()!(printed(false))
    await allGood(w)
    await waitForJobs(2)
    await vi.waitFor(() =>
      expect(w.get('.progress-text').text()).toBe('正在打印，已发送 200 / 450 张，正在发送第 201–400 张'),
    )
    expect(w.get('.progress-profile').text()).toBe('（默认校准）')
    answers.shift()!(printed(false))
    await allGood(w)
    await waitForJobs(3)
    answers.shift()!(printed(false))
    await allGood(w)
    await vi.waitFor(() => expect(printBtn(w).disabled).toBe(false))
    expect(asked).toHaveLength(1)

    expect(sent.map((j) => [j.pages.length, j.chunk.showDialog])).toEqual([
      [200, false],
      [200, false],
      [50, false],
    ])
    const numbers = sent.flatMap((j) => j.pages.map((p) => p.querySelector('.cert-pageno')!.textContent))
    expect(numbers).toEqual(Array.from({ length: 450 }, (_, i) => `${i + 1} / 450`))
    const names = sent.flatMap((j) => j.pages.map((p) => p.querySelector('.cert-field')!.textContent))
    expect(names).toEqual(Array.from({ length: 450 }, (_, i) => `选手${i + 1}`))
    // Each job's document holds its own sheets only.
    const docPages = sent.map((j) => (j.chunk.document.match(/class="cert-page /g) ?? []).length)
    expect(docPages).toEqual([200, 200, 50])
    expect(w.get('.info').text()).toBe('已发送 450 张证书到打印机')
    expect(printBtn(w).textContent).toBe('打印')
    expect(pages()).toHaveLength(0)
  })
  it('pauses and cancels after the job the host has, saying how many sheets of it will still come out', async () => {
    const w = await startRun(650)
    await choose()
    await waitForJobs(1)
    answers.shift()!(printed(false))
    await allGood(w)
    await waitForJobs(2)
    await w.get('.pause-btn').trigger('click')
    expect(w.get('.progress-text').text()).toBe(
      '正在打印，已发送 200 / 650 张，正在暂停：第 201–400 张已交给打印机，还会打印出来 200 张',
    )
    answers.shift()!(printed(false))
    await allGood(w)
    await vi.waitFor(() => expect(w.get('.progress-text').text()).toBe('已暂停，已发送 400 / 650 张'))
    expect(sent).toHaveLength(2)
    await w.get('.resume-btn').trigger('click')
    await waitForJobs(3)
    expect(sent[2].chunk.showDialog).toBe(false)
    await w.get('.cancel-btn').trigger('click')
    expect(w.get('.progress-text').text()).toBe(
      '正在打印，已发送 400 / 650 张，正在取消：第 401–600 张已交给打印机，还会打印出来 200 张',
    )
    answers.shift()!(printed(false))
    await allGood(w)
    await vi.waitFor(() => expect(printBtn(w).disabled).toBe(false))
    expect(sent).toHaveLength(3)
    expect(w.get('.info').text()).toBe('已取消打印，已发送 600 张证书到打印机')
  })

  it('sends nothing more once cancelled while the next job is still being built', async () => {
    const w = await startRun(650)
    await choose()
    await waitForJobs(1)
    // Asked for while the first job is at the host and the second is being
    // built: the first comes out, the second is never handed over.
    await w.get('.cancel-btn').trigger('click')
    answers.shift()!(printed(false))
    await allGood(w)
    await vi.waitFor(() => expect(printBtn(w).disabled).toBe(false))
    await flushPromises()
    expect(sent).toHaveLength(1)
    expect(w.get('.info').text()).toBe('已取消打印，已发送 200 张证书到打印机')
    // The record holds what went out, and what did not for 继续.
    expect(recorded).toEqual([
      expect.objectContaining({ records: '1-200', count: 200, result: 'cancelled', remaining: '201-650' }),
    ])
  })

  it('keeps both buttons busy from the first click of an export until its file is joined', async () => {
    let saveDialog!: (name: string) => void
    let joined!: (name: string) => void
    const begun: unknown[] = []
    host.restore()
    host = installFakeHost({
      [LIST]: () => [{ ...diploma, fields: [field('fn', '姓名')] }],
      [IMPORT]: () => imports.shift() ?? null,
      [SETTINGS]: () => ({ offsetX: 0, offsetY: 0 }),
      [BEGIN_PDF]: (name: unknown) => {
        begun.push(name)
        return new Promise((r) => (saveDialog = r))
      },
      [PDF_CHUNK]: () => null,
      [FINISH_PDF]: () => new Promise((r) => (joined = r)),
      [CHOOSE]: () => chosen(),
      [PRINT]: () => printed(false),
      [RECORD]: (r: unknown) => r,
      ...statusHandlers(),
    })
    const w = await mountPage()
    await importTable(w, table(3))
    const pdfBtn = () => w.get('.pdf-btn').element as HTMLButtonElement
    await w.get('.pdf-btn').trigger('click')
    await vi.waitFor(() => expect(begun).toHaveLength(1))
    // The save dialog is open: neither button starts a second run.
    expect(pdfBtn().disabled).toBe(true)
    expect(printBtn(w).disabled).toBe(true)
    await w.get('.pdf-btn').trigger('click')
    await w.get('.print-btn').trigger('click')
    await flushPromises()
    expect(begun).toHaveLength(1)
    saveDialog('证书.pdf')
    await vi.waitFor(() => expect(w.get('.progress-text').text()).toBe('正在合并 PDF…（共 3 张）'))
    expect(pdfBtn().disabled).toBe(true)
    joined('证书.pdf')
    await vi.waitFor(() => expect(pdfBtn().disabled).toBe(false))
    expect(w.get('.info').text()).toBe('已导出 3 张证书到 证书.pdf')
    // The next run starts without the last one's message.
    await w.get('.print-btn').trigger('click')
    await flushPromises()
    expect(w.find('.info').exists() ? w.get('.info').text() : '').not.toContain('已导出')
  })

  it('says where a page range belongs when the print dialog was given one', async () => {
    const w = await startRun(450)
    await choose({ result: 'cancelled', printer: '', pageRangeRefused: true })
    await vi.waitFor(() => expect(printBtn(w).disabled).toBe(false))
    expect(sent).toHaveLength(0)
    expect(w.get('.info').text()).toBe('已取消打印')
    expect(w.get('.error').text()).toBe('页码范围请用「指定记录」')
  })

  it('prints with the profile of the printer the host chose, named in the progress line and the record', async () => {
    // The page read the default profile; the host chose a printer with a profile of its own.
    const records: unknown[] = []
    host.restore()
    host = installFakeHost({
      [LIST]: () => [{ ...diploma, fields: [field('fn', '姓名')] }],
      [IMPORT]: () => imports.shift() ?? null,
      [SETTINGS]: () => ({ offsetX: 0, offsetY: 0 }),
      [CHOOSE]: () =>
        chosen({
          printer: 'Stock Printer',
          dialogShown: false,
          profile: { printer: 'Stock Printer', offsetX: 1.5, offsetY: -1, scaleX: 100.5, scaleY: 99.8 },
        }),
      [PRINT]: (chunk: PrintChunk) => {
        sent.push({ chunk, pages: [] })
        return new Promise((r) => answers.push(r))
      },
      [RECORD]: (r: unknown) => {
        records.push(r)
        return r
      },
      ...statusHandlers(),
    })
    const w = await mountPage()
    await importTable(w, table(2))
    await w.get('.print-btn').trigger('click')
    await waitForJobs(1)
    expect(sent[0].chunk.document).toContain(
      '.cert-offset { transform: translate(1.5mm, -1mm) scale(1.005, 0.998); transform-origin: 0 0; }',
    )
    await vi.waitFor(() => expect(w.get('.progress-profile').text()).toBe('（校准：Stock Printer）'))
    answers.shift()!(printed(false))
    await allGood(w)
    await vi.waitFor(() => expect(records).toHaveLength(1))
    expect(records[0]).toMatchObject({ result: 'printed', count: 2, profile: 'Stock Printer' })
  })

  it('puts the sheets from a jam at 250 of 600 back into the run and confirms those before it', async () => {
    const w = await startRun(600)
    await choose()
    await waitForJobs(1)
    answers.shift()!(printed(false))
    await allGood(w)
    await waitForJobs(2)
    answers.shift()!(printed(false))
    await vi.waitFor(() => expect(w.get('.confirm-sheets .question').text()).toBe('这 200 张打印正常吗？'))
    // Progress is kept before the operator answers: a crash now offers 401 next time.
    expect(statusStore.progress).toMatchObject({ records: '1-600', total: 600, sent: 400 })
    await w.get('.bad-from-input').setValue(250)
    await w.get('.requeue-btn').trigger('click')
    await flushPromises()
    expect(statusStore.progress).toMatchObject({ sent: 249 })
    const status = (n: number) => statusStore.statuses.get(String(n))?.status
    expect([status(249), status(250), status(400), status(401)]).toEqual(['confirmed', 'void', 'void', undefined])
    for (const n of [3, 4]) {
      await waitForJobs(n)
      answers.shift()!(printed(false))
      await allGood(w)
    }
    await vi.waitFor(() => expect(printBtn(w).disabled).toBe(false))
    const firstAndLast = sent.map((j) =>
      [j.pages[0], j.pages[j.pages.length - 1]].map((p) => p.querySelector('.cert-pageno')!.textContent),
    )
    expect(firstAndLast).toEqual([
      ['1 / 600', '200 / 600'],
      ['201 / 600', '400 / 600'],
      ['250 / 600', '449 / 600'],
      ['450 / 600', '600 / 600'],
    ])
    expect(statusStore.statuses.size).toBe(600)
    expect([...statusStore.statuses.values()].every((r) => r.status === 'confirmed')).toBe(true)
    expect(statusStore.progress).toBeNull()
    expect(w.get('.info').text()).toBe('已发送 600 张证书到打印机')
  })

  it('stopped at the question, keeps the rest for later', async () => {
    const w = await startRun(450)
    await choose()
    await waitForJobs(1)
    answers.shift()!(printed(false))
    await vi.waitFor(() => w.get('.bad-from-input'))
    await w.get('.bad-from-input').setValue(120)
    await w.get('.stop-btn').trigger('click')
    await vi.waitFor(() => expect(printBtn(w).disabled).toBe(false))
    expect(sent).toHaveLength(1)
    expect(statusStore.progress).toMatchObject({ total: 450, sent: 119 })
    expect(w.get('.info').text()).toBe('已停止打印，已发送 119 张证书到打印机，其余 331 张可稍后继续')
  })

  it('stops when the print dialog is cancelled', async () => {
    const w = await startRun(450)
    await choose({ result: 'cancelled', printer: '' })
    await vi.waitFor(() => expect(printBtn(w).disabled).toBe(false))
    expect(sent).toHaveLength(0)
    expect(w.get('.info').text()).toBe('已取消打印')
    expect(w.find('.print-progress').exists()).toBe(false)
  })
})
