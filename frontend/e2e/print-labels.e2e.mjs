// What the print page says about records, in the window's client area
// (884 × 581), against the real services: records named with their
// spreadsheet rows in the check before printing (and a click away in the
// preview) and in the navigation, which stays on one line at five-digit
// numbers; 跳至 cleared by a new import; 指定记录 counted; no promise of
// sample text a template does not have; failed jobs in 打印记录 with their
// reason. CP_SCREENSHOTS=<folder> keeps a picture of the page.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import path from 'node:path'
import { field, makeWorkbook, openPrintPage, startBridge, writeTemplates } from './print-lib.mjs'

const withSample = {
  id: '1765800000000000001',
  name: '奖状',
  paperWidth: 297,
  paperHeight: 210,
  background: '',
  updatedAt: 1765800000,
  fields: [field('f-name', '姓名', { x: 40, y: 60 }), field('f-title', '标题', { x: 100, y: 20, content: '荣誉证书' })],
}
// Listed second: nothing but fields filled from the workbook.
const bare = {
  ...withSample,
  id: '1765700000000000001',
  name: '无示例文字',
  updatedAt: 1765700000,
  fields: [field('f-name', '姓名', { x: 40, y: 60 })],
}
const headers = ['姓名', '成绩']
const ROWS = 12000
const BLANK = [3, 17] // 0-based rows left blank: records 4 and 18, spreadsheet rows 5 and 19
const rows = Array.from({ length: ROWS }, (_, i) => (BLANK.includes(i) ? ['', ''] : [`Runner${i + 1}`, `${i}`]))

describe('print page record labels', () => {
  let env
  let workbook
  let other

  before(async () => {
    env = await startBridge((dir) => {
      writeTemplates(dir, [withSample, bare])
      workbook = makeWorkbook(path.join(dir, 'roster.xlsx'), headers, rows)
      other = makeWorkbook(path.join(dir, 'other.xlsx'), headers, rows.slice(0, 20))
    })
  })
  after(() => env?.close())

  async function importing(page, file) {
    await env.queueDialog(file)
    await page.click('.import-btn')
    await page.waitForSelector(`.info:has-text("${path.basename(file)}")`)
  }

  async function opened() {
    const page = await env.newPage()
    await page.setViewportSize({ width: 884, height: 581 })
    await openPrintPage(page, env.url)
    await importing(page, workbook)
    return page
  }

  const goTo = async (page, n) => {
    await page.fill('.record-input', String(n))
    await page.press('.record-input', 'Enter')
  }

  it('names findings by record and spreadsheet row, and a click shows the record', async () => {
    const page = await opened()
    await page.fill('.range-input >> nth=1', '20')
    await page.click('.print-btn')
    await page.waitForSelector('.preflight')
    const blank = page.locator('.finding.blankRows')
    assert.equal(await blank.locator('.finding-text').textContent(), '2 条记录整行为空，证书上只会有示例文字')
    assert.equal(
      await blank.locator('.finding-records').textContent(),
      '第 4 条（表格第 5 行）、第 18 条（表格第 19 行）',
    )
    await blank.locator('.record-link >> nth=1').click()
    await page.waitForSelector('.preflight', { state: 'detached' })
    assert.equal(await page.textContent('.meta-total'), '第 18 / 12000 张')
    assert.equal(await page.textContent('.meta-row'), '表格第 19 行')
    assert.deepEqual(await env.printJobs(), [])
    await page.close()
  })

  it('promises no sample text where the template has none', async () => {
    const page = await opened()
    await page.selectOption('.tpl-select', bare.id)
    await page.fill('.range-input >> nth=1', '20')
    await page.click('.print-btn')
    await page.waitForSelector('.preflight')
    const texts = await page.locator('.finding-text').allTextContents()
    assert.deepEqual(texts, ['2 条记录整行为空，证书上将没有文字'])
    await page.click('.back-btn')
    await page.close()
  })

  it('keeps the navigation on one line at five-digit numbers, and clears 跳至 on a new import', async () => {
    const page = await opened()
    await goTo(page, 11999)
    assert.equal(await page.textContent('.meta-total'), '第 11999 / 12000 张')
    assert.equal(await page.textContent('.meta-row'), '表格第 12000 行')
    const bar = await page.evaluate(() => {
      const meta = document.querySelector('.preview-meta')
      const items = [...meta.children].map((e) => e.getBoundingClientRect())
      const box = meta.getBoundingClientRect()
      const pane = document.querySelector('.preview-panel').getBoundingClientRect()
      const middles = items.map((r) => r.top + r.height / 2)
      return {
        // Wrapped, a piece would sit a whole line lower.
        spread: Math.max(...middles) - Math.min(...middles),
        inPane: items.every((r) => r.left >= pane.left - 0.5 && r.right <= pane.right + 0.5),
        height: box.height,
      }
    })
    assert.ok(bar.spread < 4, `the bar's pieces are ${bar.spread} px apart in height: wrapped`)
    assert.ok(bar.inPane, 'the bar fits its pane')
    assert.ok(bar.height <= 40, `the bar is ${bar.height} px tall`)
    if (process.env.CP_SCREENSHOTS) {
      await page.screenshot({ path: path.join(process.env.CP_SCREENSHOTS, 'print-884x581-record-11999.png') })
    }
    assert.equal(await page.inputValue('.record-input'), '11999')
    await importing(page, other)
    assert.equal(await page.inputValue('.record-input'), '')
    assert.equal(await page.textContent('.meta-total'), '第 1 / 20 张')
    await page.close()
  })

  it('counts the records 指定记录 lists', async () => {
    const page = await opened()
    assert.equal(await page.textContent('.range-title'), '打印范围（共 12000 张）')
    const cut = () => page.$eval('.range-title', (e) => e.scrollWidth > e.clientWidth)
    assert.equal(await cut(), false, 'the range title is cut short')
    await page.check('.list-toggle input')
    await page.fill('.record-list-input', '1-3, 7, 11990-11999')
    assert.equal(await page.textContent('.range-title'), '打印范围（共 14 张）')
    await page.fill('.record-list-input', '1-12000')
    assert.equal(await page.textContent('.range-title'), '打印范围（共 12000 张）')
    assert.equal(await cut(), false, 'the range title is cut short')
    await page.uncheck('.list-toggle input')
    assert.equal(await page.textContent('.range-title'), '打印范围（共 12000 张）')
    await page.close()
  })

  it('says in 打印记录 why a job failed', async () => {
    const page = await opened()
    // Nothing for the check to find: the job goes straight out.
    await page.selectOption('.tpl-select', bare.id)
    await page.fill('.range-input >> nth=0', '1')
    await page.fill('.range-input >> nth=1', '3')
    const earlier = (await env.printJobs()).length
    await page.click('.print-btn')
    await env.waitForPrintJobs(earlier + 1)
    await env.answerPrint({ result: 'failed', error: '打印机脱机' })
    await page.waitForSelector('.error')
    await page.click('.records-btn')
    await page.waitForSelector('.record-row')
    assert.equal(await page.textContent('.record-row >> nth=0 >> .c-result'), '失败')
    assert.equal(await page.textContent('.record-why >> nth=0'), '打印失败：打印机脱机')
    await page.close()
  })
})
