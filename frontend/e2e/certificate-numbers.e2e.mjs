// Certificate numbers against the real services: the first print gives
// them in record order, a reprint prints the same ones, a record added to the
// list (the list also sorted anew) gets the next, and the preview shows them.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync } from 'node:fs'
import path from 'node:path'
import { field, makeWorkbook, openPrintPage, startBridge, writeTemplates } from './print-lib.mjs'

const template = {
  id: '1765800000000000001',
  name: '参赛证书',
  paperWidth: 210,
  paperHeight: 148,
  background: '',
  updatedAt: 1765800000,
  numbering: { mode: 'sequence', prefix: 'VR', pattern: '-{序号}', digits: 4 },
  fields: [field('f-name', '姓名', { x: 30, y: 40 }), field('f-no', '证书编号', { x: 30, y: 80 })],
}
const headers = ['号码布', '姓名']
const runners = (bibs) => bibs.map((b) => [`B${b}`, `选手${b}`])

describe('certificate numbers', () => {
  let env
  let workbook

  before(async () => {
    env = await startBridge((dir) => {
      writeTemplates(dir, [template])
      workbook = makeWorkbook(path.join(dir, 'roster.xlsx'), headers, runners([1, 2, 3, 4, 5, 6]))
    })
  })
  after(() => env?.close())

  async function importWorkbook(page) {
    await env.queueDialog(workbook)
    await page.click('.import-btn')
    await page.waitForSelector('.info:has-text("已导入")')
  }

  // Runs 打印 over records from..to and gives the numbers the job's sheets carry, in order.
  async function print(page, from, to) {
    const earlier = (await env.printJobs()).length
    await page.fill('.range-input >> nth=0', String(from))
    await page.fill('.range-input >> nth=1', String(to))
    await page.click('.print-btn')
    const jobs = await env.waitForPrintJobs(earlier + 1)
    await env.answerPrint('printed')
    await page.waitForSelector(`.info:has-text("已发送 ${to - from + 1} 张证书到打印机")`)
    return [...jobs[earlier].document.matchAll(/VR-\d{4}/g)].map((m) => m[0])
  }

  it('keeps each record’s number across reprints and gives a new record the next one', async () => {
    const page = await env.newPage()
    await openPrintPage(page, env.url)
    // A reprint is of records printed and confirmed: the check before printing
    // says so, and the reprint goes ahead.
    await page.evaluate(`new MutationObserver(() => document.querySelector('.print-anyway-btn')?.click())
      .observe(document.body, { childList: true, subtree: true })`)
    await importWorkbook(page)
    // Not printed yet: the preview shows the number's shape.
    assert.match(await page.textContent('.preview-panel .paper'), /VR-####/)

    assert.deepEqual(await print(page, 1, 6), ['VR-0001', 'VR-0002', 'VR-0003', 'VR-0004', 'VR-0005', 'VR-0006'])
    assert.ok(existsSync(path.join(env.dataDir, 'certificate-numbers.json')))
    assert.deepEqual(await print(page, 2, 5), ['VR-0002', 'VR-0003', 'VR-0004', 'VR-0005'])
    assert.match(await page.textContent('.preview-panel .paper'), /VR-0001/)

    // The same workbook again, sorted anew and with a runner added: the
    // numbers follow the bib numbers (the first column), not the rows.
    makeWorkbook(workbook, headers, runners([7, 6, 5, 4, 3, 2, 1]))
    await importWorkbook(page)
    assert.match(await page.textContent('.preview-panel .paper'), /VR-####/)
    assert.deepEqual(await print(page, 1, 3), ['VR-0007', 'VR-0006', 'VR-0005'])
    await page.close()
  })
})
