import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import PrintPage from '../PrintPage.vue'
import { FakeFailure, installFakeHost, type FakeHost } from '../../api/fake'
import { METHOD_IDS } from '../../api/methods'
import type { ExcelData, Template, TemplateField } from '../../api/types'

const LIST = METHOD_IDS.TemplateService.ListTemplates
const { ImportExcel: IMPORT, PrintCertificates: PRINT } = METHOD_IDS.PrintService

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

function start(list: unknown = [diploma, other]) {
  imports = []
  printResult = {}
  host = installFakeHost({
    [LIST]: () => list,
    [IMPORT]: () => imports.shift() ?? null,
    [PRINT]: () => printResult,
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
  type Report = (entries: { contentRect: { width: number } }[]) => void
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

  it('follows the container and never drops below 200 px', async () => {
    const w = await mountPage()
    expect(watched).toBe(w.get('.preview-wrap').element)
    const paper = () => w.get('.paper').element as HTMLElement
    report!([{ contentRect: { width: 840 } }])
    await flushPromises()
    expect(parseFloat(paper().style.width)).toBeCloseTo(840, 6)
    // 4 px per mm: the award field sits at 50 mm, 120.5 mm; 24 pt type.
    const award = w.findAll('.p-field')[1].element as HTMLElement
    expect([parseFloat(award.style.left), parseFloat(award.style.top)]).toEqual([200, 482])
    expect(parseFloat(award.style.fontSize)).toBeCloseTo(24 * 0.3528 * 4, 6)
    report!([{ contentRect: { width: 150 } }])
    await flushPromises()
    expect(parseFloat(paper().style.width)).toBeCloseTo(200, 6)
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
    expect(texts(w, '.match-row:first-child option')).toEqual(['（未匹配）', '序号', '姓名', '获奖项目', '第 4 列'])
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
    // The print area follows the mapping at once.
    expect(pages()[0].querySelectorAll('.cert-field')[2].textContent).toBe('1')
  })

  it('steps through the records without re-rendering the print area', async () => {
    const w = await mountPage()
    await importTable(w, table(3))
    const [prev, next] = w.findAll('.nav-btn')
    expect(prev.attributes('disabled')).toBeDefined()
    const before = pages()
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
    await flushPromises()
    expect(changes.splice(0)).toHaveLength(0)
    // A mapping change rewrites the texts of the pages in place.
    await w.findAll('.m-select')[0].setValue('-1')
    await flushPromises()
    observer.disconnect()
    expect(changes.length).toBeGreaterThan(0)
    expect(changes.every((c) => c.type === 'characterData')).toBe(true)
    expect(pages()).toEqual(before)
    expect(pages()[0].querySelector('.cert-field')!.textContent).toBe('')
  })

  it('keeps the table when the dialog is cancelled or the import fails', async () => {
    const w = await mountPage()
    await importTable(w, table(3))
    await w.get('.nav-btn:last-child').trigger('click')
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
    await w.get('.nav-btn:last-child').trigger('click')
    await w.get('.tpl-select').setValue('t2')
    expect(selectValues(w)).toEqual(['-1'])
    expect(w.get('.meta-total').text()).toBe('第 2 / 3 张')
    expect(pages()[0].querySelector('.cert-field')!.textContent).toBe('')
  })

  it('opens the editor with the record as sample data', async () => {
    const w = await mountPage()
    await importTable(w, table(3))
    await w.get('.nav-btn:last-child').trigger('click')
    await w.get('.edit-tpl-btn').trigger('click')
    const [[tpl, sample, source]] = w.emitted('edit-template') as [Template, Record<string, string>, string][]
    expect(tpl).toEqual(diploma)
    // Record 2's award cell is empty, so the award field is left out.
    expect(sample).toEqual({ fn: '选手2', fe: 'x2' })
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
    return w
  }

  it('lies outside #app as a child of the body', async () => {
    await mountPage()
    const root = printRoot()!
    expect(root.parentElement).toBe(document.body)
    expect(document.getElementById('app')!.contains(root)).toBe(false)
    expect(Array.from(document.body.children).indexOf(root)).toBeGreaterThan(
      Array.from(document.body.children).indexOf(document.getElementById('app')!),
    )
  })

  it('holds one page per record of the range with header and page numbers', async () => {
    await printRange('5', '7', { header: true, pageNo: true })
    const ps = pages()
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
  })

  it('prints a backwards range in ascending order and leaves out header and numbers when off', async () => {
    await printRange('7', '3')
    const ps = pages()
    expect(ps.map((p) => p.querySelector('.cert-field')!.textContent)).toEqual([
      '选手3',
      '选手4',
      '选手5',
      '选手6',
      '选手7',
    ])
    expect(document.querySelector('.cert-header, .cert-pageno')).toBeNull()
  })

  it('counts an emptied range box as the first record', async () => {
    await printRange('', '2')
    expect(pages().map((p) => p.querySelector('.cert-field')!.textContent)).toEqual(['选手1', '选手2'])
  })

  it('writes the page size and asks the host to print', async () => {
    const w = await printRange('5', '7')
    await w.get('.print-btn').trigger('click')
    await flushPromises()
    expect(document.getElementById('page-size-style')!.textContent).toBe('@page { size: 210mm 297mm; margin: 0; }')
    expect(host.calls.filter((c) => c.id === PRINT).map((c) => c.args)).toEqual([[210, 297]])
    expect(w.find('.error').exists()).toBe(false)
    expect(w.get('.info').text()).toBe('已导入「名单.xlsx」，共 10 条记录')
  })

  it('shows the host message when printing fails', async () => {
    printResult = new FakeFailure('无法获取当前窗口')
    const w = await printRange('1', '1')
    await w.get('.print-btn').trigger('click')
    await flushPromises()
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
