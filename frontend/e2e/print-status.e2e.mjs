// The print status per record against the real services: a jam reported at
// sheet 250 of a run of 600 prints exactly 250–600 again; the host killed in
// the middle of a run offers it again at the right sheet on the next visit;
// the question and the offer fit the window's client area (884 × 581).
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { startServer } from './lib.mjs'
import { field, makeWorkbook, openPrintPage, startBridge, writeTemplates } from './print-lib.mjs'

const template = {
  id: '1765800000000000001',
  name: '奖状',
  paperWidth: 297,
  paperHeight: 210,
  background: '',
  updatedAt: 1765800000,
  fields: [field('f-no', '编号', { x: 20, y: 20 }), field('f-name', '姓名', { x: 40, y: 60, fontSize: 24 })],
}
const COUNT = 600
const rows = Array.from({ length: COUNT }, (_, i) => [`N${i + 1}`, `选手${i + 1}`])

// The run's sheets a job held, from its document's title: "奖状 250–449 / 600".
const sheetsOf = (job) => /<title>奖状 (\d+–\d+ \/ \d+)<\/title>/.exec(job.document)?.[1]
// Pictures to look at, when CP_SHOTS_DIR names a folder for them.
const shot = async (page, name) => {
  if (process.env.CP_SHOTS_DIR) await page.screenshot({ path: path.join(process.env.CP_SHOTS_DIR, `${name}.png`) })
}
const statusFile = (dir) => JSON.parse(readFileSync(path.join(dir, 'print-status.json'), 'utf8'))

describe('print status per record', () => {
  let env
  let workbook

  before(async () => {
    env = await startBridge((dir) => {
      writeTemplates(dir, [template])
      workbook = makeWorkbook(path.join(dir, 'roster.xlsx'), ['编号', '姓名'], rows)
    })
  })
  after(() => env?.close())

  async function imported(page, url = env.url, server = env) {
    await page.setViewportSize({ width: 884, height: 581 })
    await openPrintPage(page, url, { answerSheets: false })
    // The bridge's own helper takes a path; a server's, the dialog's answer.
    await (server === env ? env.queueDialog(workbook) : server.queueDialog({ path: workbook }))
    await page.click('.import-btn')
    await page.waitForSelector('.info:has-text("共 600 条记录")')
  }

  // Whether an element lies wholly inside the client area.
  const inWindow = (page, sel) =>
    page.evaluate((s) => {
      const r = document.querySelector(s).getBoundingClientRect()
      return r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight
    }, sel)

  it('puts exactly the sheets from a jam at 250 back into the run', async () => {
    const page = await env.newPage()
    await imported(page)
    await page.click('.print-btn')
    const answerJob = async (n) => {
      await env.waitForPrintJobs(n)
      await env.answerPrint('printed')
      await page.waitForSelector('.confirm-sheets')
    }
    await answerJob(1)
    assert.equal(await page.textContent('.confirm-sheets .question'), '这 200 张打印正常吗？')
    assert.ok(await inWindow(page, '.confirm-sheets'), 'the question fits the window')
    await shot(page, 'status-question')
    await page.click('.all-good-btn')
    await answerJob(2)
    await page.fill('.bad-from-input', '250')
    assert.equal((await page.textContent('.bad-from-note')).trim(), '第 201–249 张记为已确认，第 250 张起重新打印')
    await page.click('.requeue-btn')
    for (const n of [3, 4]) {
      await answerJob(n)
      await page.click('.all-good-btn')
    }
    await page.waitForSelector('.info:has-text("已发送 600 张证书到打印机")')
    const jobs = await env.printJobs()
    assert.deepEqual(jobs.map(sheetsOf), ['1–200 / 600', '201–400 / 600', '250–449 / 600', '450–600 / 600'])
    // The printer was chosen before the first sheet: no job asks again.
    assert.deepEqual(
      jobs.map((j) => j.showDialog),
      [false, false, false, false],
    )
    const file = statusFile(env.dataDir)
    assert.equal(file.runs.length, 0, 'a finished run is not offered again')
    const [book] = file.books
    assert.equal(book.records.length, COUNT)
    assert.ok(book.records.every((r) => r.status === 'confirmed'))
    // The preview's record shows it, and nothing is left unconfirmed.
    assert.equal(await page.textContent('.record-status'), '已确认')
    assert.equal(await page.isDisabled('.next-unconfirmed-btn'), true)
    await page.close()
  })

  it('offers a run cut short by the end of the host at the sheet it reached', async () => {
    // A data folder of its own: the host is killed and started again on it.
    const first = await startServer({ dataDir: env.dataDir })
    const page = await env.newPage()
    let second
    try {
      await imported(page, first.url, first)
      await page.fill('.range-input >> nth=0', '1')
      await page.fill('.range-input >> nth=1', '450')
      await page.check('.unconfirmed-toggle input')
      await page.click('.print-btn')
      // Everything was confirmed by the run before: nothing to print.
      await page.waitForSelector('.info:has-text("范围内的记录都已打印并确认")')
      await page.uncheck('.unconfirmed-toggle input')
      await page.click('.print-btn')
      await page.waitForSelector('.preflight')
      assert.equal(await page.textContent('.finding.confirmed .finding-text'), '其中 450 条已打印并确认')
      await page.click('.print-anyway-btn')
      await first.waitForPrintJobs(1)
      await first.answerPrint('printed')
      await page.waitForSelector('.confirm-sheets')
      await page.click('.all-good-btn')
      await first.waitForPrintJobs(2)
      await first.answerPrint('printed')
      await page.waitForSelector('.confirm-sheets')
      // The machine stops while the operator looks at the second job's sheets.
      first.process.kill('SIGKILL')
      await new Promise((r) => first.process.once('exit', r))
      await page.close()

      second = await startServer({ dataDir: env.dataDir })
      const again = await env.newPage()
      await imported(again, second.url, second)
      assert.equal(await again.textContent('.resume-text'), '上次打印在第 401 张（共 450 张）中断，从这里继续？')
      assert.ok(await inWindow(again, '.resume'), 'the offer fits the window')
      await shot(again, 'status-resume')
      await again.click('.resume-accept-btn')
      assert.equal(await again.inputValue('.record-list-input'), '401-450')
      assert.equal(await again.textContent('.info'), '已将剩余 50 张的记录填入「指定记录」')
      await again.close()
    } finally {
      // A killed server has no exit to wait for.
      if (first.process.exitCode === null && first.process.signalCode === null) await first.stop()
      await second?.stop()
    }
  })
})
