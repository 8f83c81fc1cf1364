// 指定记录, 导出 PDF and 打印记录 against the real services and the bridge
// server's scripted desktop: the record list's messages and page numbers, an
// export written whole or not at all, every run in the print record, a
// reprint of a job's records in one click, and a run stopped part way: its
// record holds what went out, 重新打印 puts that back and 继续 the rest.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { field, makeWorkbook, openPrintPage, startBridge, writeTemplates } from './print-lib.mjs'

const template = {
  id: '1765800000000000002',
  name: '奖状/决赛',
  paperWidth: 297,
  paperHeight: 210,
  background: '',
  updatedAt: 1765800000,
  fields: [field('f-name', '姓名', { x: 40, y: 60, fontSize: 24 }), field('f-event', '项目', { x: 40, y: 90 })],
}
const rows = Array.from({ length: 30 }, (_, i) => [`Runner${i + 1}`, '100m'])
const LONG = 998

// The sheets of a job's document: each sheet's name and page number.
function sheets(doc) {
  return [...doc.matchAll(/Runner(\d+)/g)].map((m) => Number(m[1]))
}

describe('record list, PDF export and print record', () => {
  let env
  let workbook
  let long
  let out

  before(async () => {
    env = await startBridge((dir) => {
      writeTemplates(dir, [template])
      workbook = makeWorkbook(path.join(dir, 'roster.xlsx'), ['姓名', '项目'], rows)
      const many = Array.from({ length: LONG }, (_, i) => [`Runner${i + 1}`, '100m'])
      long = makeWorkbook(path.join(dir, 'long.xlsx'), ['姓名', '项目'], many)
    })
    // The operator's folder, outside the data folder (the program never writes a PDF into that).
    out = mkdtempSync(path.join(tmpdir(), 'cp-pdf-out-'))
  })
  after(() => {
    env?.close()
    if (out) rmSync(out, { recursive: true, force: true })
  })

  async function imported(page) {
    await openPrintPage(page, env.url)
    await env.queueDialog(workbook)
    await page.click('.import-btn')
    await page.waitForSelector('.info')
  }

  it('prints a record list in the order written, numbered as printed, and names what it refuses', async () => {
    const page = await env.newPage()
    await imported(page)
    await page.click('.settings-btn')
    await page.check('.setting-row:has-text("打印页码") input')
    await page.check('.list-toggle input')
    for (const [text, message] of [
      ['12, x', '「x」不是记录号或范围，请写成如 12, 15-17, 203'],
      ['5, 31, 28-40', '记录 31、28-40 不在表格中（共 30 条记录）'],
      ['9-7', '「9-7」的起止颠倒了，请写成 7-9'],
    ]) {
      await page.fill('.record-list-input', text)
      assert.equal(await page.textContent('.list-error'), message)
      await page.click('.print-btn')
      assert.equal(await page.textContent('.error'), message)
    }
    await page.fill('.record-list-input', '')
    await page.click('.print-btn')
    assert.equal(await page.textContent('.error'), '请填写要打印的记录，如 12, 15-17, 203')
    assert.equal((await env.printJobs()).length, 0)

    await page.fill('.record-list-input', '12，15-17、3 12')
    assert.equal(await page.locator('.list-error').count(), 0)
    await page.fill('.record-input', '16')
    await page.press('.record-input', 'Enter')
    assert.equal(await page.textContent('.p-pageno'), '3 / 5')
    await page.fill('.record-input', '13')
    await page.press('.record-input', 'Enter')
    assert.equal(await page.locator('.p-pageno').count(), 0)

    await env.answerPrint('printed')
    await page.click('.print-btn')
    await page.waitForSelector('.info:has-text("已发送")')
    assert.equal(await page.textContent('.info'), '已发送 5 张证书到打印机')
    const [job] = await env.printJobs()
    assert.equal(job.pdf, false)
    assert.deepEqual(sheets(job.document), [12, 15, 16, 17, 3])
    const numbers = [...job.document.matchAll(/>(\d+ \/ 5)</g)].map((m) => m[1])
    assert.deepEqual(numbers, ['1 / 5', '2 / 5', '3 / 5', '4 / 5', '5 / 5'])
    await page.close()
  })

  it('exports the range to one PDF file, and leaves nothing when the export fails or is cancelled', async () => {
    const page = await env.newPage()
    await imported(page)
    await page.fill('.range-input >> nth=0', '1')
    await page.fill('.range-input >> nth=1', '3')
    const target = path.join(out, '奖状_决赛_1-3.pdf')
    await env.queueDialog(target)
    await env.answerPrint('printed')
    await page.click('.pdf-btn')
    await page.waitForSelector('.info:has-text("已导出")')
    assert.equal(await page.textContent('.info'), '已导出 3 张证书到 奖状_决赛_1-3.pdf')
    const dialogs = await env.server.dialogs()
    const save = dialogs.at(-1)
    assert.equal(save.kind, 'save')
    assert.equal(save.defaultName, '奖状_决赛_1-3.pdf')
    assert.deepEqual(save.filters, [{ label: 'PDF 文件', pattern: '*.pdf' }])
    const jobs = await env.printJobs()
    const job = jobs.at(-1)
    assert.equal(job.pdf, true)
    assert.deepEqual([job.paperWidth, job.paperHeight], [297, 210])
    assert.deepEqual(sheets(job.document), [1, 2, 3])
    assert.deepEqual(readdirSync(out), ['奖状_决赛_1-3.pdf'])
    assert.ok(readFileSync(target, 'utf8').startsWith('%PDF-'))
    const written = readFileSync(target, 'utf8')

    // A job that fails: a message, and the folder as it was.
    await env.queueDialog(target)
    await env.answerPrint({ result: 'failed', error: '磁盘已满' })
    await page.click('.pdf-btn')
    await page.waitForSelector('.error')
    assert.equal(await page.textContent('.error'), '导出失败：磁盘已满')
    assert.deepEqual(readdirSync(out), ['奖状_决赛_1-3.pdf'])
    assert.equal(readFileSync(target, 'utf8'), written)

    // Cancelling the save dialog starts nothing.
    const before = (await env.printJobs()).length
    await env.server.queueDialog({ cancel: true })
    await page.click('.pdf-btn')
    await env.server.waitForDialogs(dialogs.length + 2)
    await page.waitForSelector('.pdf-btn:not(:disabled)')
    assert.equal((await env.printJobs()).length, before)
    assert.equal(await page.textContent('.pdf-btn'), '导出 PDF')
    await page.close()
  })

  it('lists every run in the print record, newest first, and puts a job back for a reprint', async () => {
    const page = await env.newPage()
    await imported(page)
    await page.click('.records-btn')
    await page.waitForSelector('.record-row')
    const table = await page.$$eval('.record-row', (trs) =>
      trs.map((tr) => [...tr.querySelectorAll('td')].slice(1, 6).map((td) => td.textContent.trim())),
    )
    // The failed export wrote no file: nothing went out.
    assert.deepEqual(table, [
      ['奖状/决赛', 'roster.xlsx', '', '0', '失败'],
      ['奖状/决赛', 'roster.xlsx', '1-3', '3', '已导出 PDF'],
      ['奖状/决赛', 'roster.xlsx', '12, 15-17, 3', '5', '已打印'],
    ])
    const file = JSON.parse(readFileSync(path.join(env.dataDir, 'print-records.json'), 'utf8'))
    assert.deepEqual(
      file.map((r) => r.result),
      ['failed', 'exported', 'printed'],
    )
    assert.deepEqual(
      file.map((r) => r.remaining),
      ['1-3', undefined, undefined],
    )

    await page.click('.record-row >> nth=2 >> .reprint-btn')
    assert.equal(await page.locator('.print-records').count(), 0)
    assert.equal(await page.isChecked('.list-toggle input'), true)
    assert.equal(await page.inputValue('.record-list-input'), '12, 15-17, 3')
    await env.answerPrint('printed')
    const seen = (await env.printJobs()).length
    await page.click('.print-btn')
    const jobs = await env.waitForPrintJobs(seen + 1)
    assert.deepEqual(sheets(jobs.at(-1).document), [12, 15, 16, 17, 3])
    await page.close()
  })
  it('records what a cancelled run sent, and puts back either what went out or what did not', async () => {
    const page = await env.newPage()
    await openPrintPage(page, env.url)
    await env.queueDialog(long)
    await page.click('.import-btn')
    await page.waitForSelector('.info')
    await page.fill('.range-input >> nth=1', String(LONG))
    const seen = (await env.printJobs()).length
    await page.click('.print-btn')
    await env.waitForPrintJobs(seen + 1, 60000)
    await env.answerPrint('printed')
    await env.waitForPrintJobs(seen + 2, 60000)
    // The second job is with the printer: cancelling says it still comes out.
    await page.click('.cancel-btn')
    assert.equal(
      await page.textContent('.progress-text'),
      '正在打印，已发送 200 / 998 张，正在取消：第 201–400 张已交给打印机，还会打印出来 200 张',
    )
    await env.answerPrint('printed')
    await page.waitForSelector('.info:has-text("已取消打印")')
    assert.equal(await page.textContent('.info'), '已取消打印，已发送 400 张证书到打印机')
    assert.equal((await env.printJobs()).length, seen + 2)
    const [kept] = JSON.parse(readFileSync(path.join(env.dataDir, 'print-records.json'), 'utf8'))
    assert.deepEqual([kept.records, kept.count, kept.result, kept.remaining], ['1-400', 400, 'cancelled', '401-998'])

    await page.click('.records-btn')
    const row = page.locator('.record-row >> nth=0')
    assert.deepEqual(await row.locator('td').evaluateAll((tds) => tds.slice(3, 6).map((td) => td.textContent.trim())), [
      '1-400',
      '400',
      '已取消',
    ])
    assert.equal((await row.locator('.resume-run-btn').textContent()).trim(), '继续打印剩余的 598 张')
    await row.locator('.reprint-btn').click()
    assert.equal(await page.inputValue('.record-list-input'), '1-400')
    assert.equal(await page.textContent('.info'), '已将 400 张的记录填入「指定记录」')

    await page.click('.records-btn')
    await page.click('.record-row >> nth=0 >> .resume-run-btn')
    assert.equal(await page.inputValue('.record-list-input'), '401-998')
    assert.equal(await page.textContent('.info'), '已将剩余的 598 张的记录填入「指定记录」')
    await page.click('.print-btn')
    const jobs = await env.waitForPrintJobs(seen + 3, 60000)
    assert.deepEqual(
      sheets(jobs.at(-1).document),
      Array.from({ length: 200 }, (_, i) => 401 + i),
    )
    await env.answerPrint('cancelled')
    await page.waitForSelector('.print-btn:not(:disabled)')
    await page.close()
  })
})
