// The print page against the real services: import through the (scripted)
// file dialog, matching, preview, the editor hand-over, and the printed pages
// as Chromium lays them out for paper.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import path from 'node:path'
import {
  field,
  makeWorkbook,
  misplacement,
  openPrintPage,
  printJobPdf,
  startBridge,
  writeTemplates,
  PT_PER_MM,
} from './print-lib.mjs'

const fields = [
  field('f-name', '姓名', { x: 30, y: 100, fontSize: 24, bold: true }),
  field('f-event', '项目', { x: 120, y: 200.5, fontSize: 12 }),
  field('f-rank', '名次', { x: 30, y: 240, fontSize: 14, content: '参与奖' }),
]
const diploma = {
  id: '1765800000000000001',
  name: '运动会奖状',
  paperWidth: 210,
  paperHeight: 297,
  background: '#fef3c7',
  fields,
  updatedAt: 1765800000,
}
const older = { ...diploma, id: '1765700000000000001', name: '旧模板', updatedAt: 1765700000, fields: [] }
const headers = ['序号', '姓名', '参赛项目', '成绩']
const rows = Array.from({ length: 10 }, (_, i) => [
  String(i + 1),
  `Runner${i + 1}`,
  `Relay${i + 1}`,
  i === 2 ? '' : `Gold${i + 1}`,
])

describe('print page', () => {
  let env
  let page
  let workbook

  before(async () => {
    env = await startBridge((dir) => {
      writeTemplates(dir, [older, diploma])
      workbook = makeWorkbook(path.join(dir, '名单.xlsx'), headers, rows)
    })
  })
  after(() => env?.close())

  it('imports, matches, steps through records and opens the editor with sample data', async () => {
    page = await env.newPage()
    await openPrintPage(page, env.url)
    assert.equal(await page.inputValue('.tpl-select'), diploma.id)
    // Controls take the page's font, not the browser's own for controls.
    await page.click('.settings-btn')
    const fonts = await page.evaluate(() => {
      const page = getComputedStyle(document.body).fontFamily
      return [...document.querySelectorAll('#app button, #app input, #app select')]
        .filter((e) => getComputedStyle(e).fontFamily !== page)
        .map((e) => e.className || e.type)
    })
    assert.deepEqual(fonts, [])
    await page.click('.settings-btn')
    await env.queueDialog(workbook)
    await page.click('.import-btn')
    await page.waitForSelector('.info')
    assert.equal(await page.textContent('.info'), '已导入「名单.xlsx」，共 10 条记录')
    const selects = page.locator('.m-select')
    // 姓名 exactly, 项目 inside 参赛项目, 名次 finds nothing.
    assert.deepEqual(await selects.evaluateAll((els) => els.map((e) => e.value)), ['1', '2', '-1'])
    assert.deepEqual(await page.locator('.p-field').allTextContents(), ['Runner1', 'Relay1', '参与奖'])

    await selects.nth(2).selectOption({ label: '成绩' })
    assert.equal(await page.locator('.p-field').nth(2).textContent(), 'Gold1')

    const next = page.locator('.nav-btn').nth(1)
    await next.click()
    await next.click()
    assert.equal(await page.textContent('.meta-total'), '第 3 / 10 张')
    // Record 3 has no result: the fixed text stands in.
    assert.deepEqual(await page.locator('.p-field').allTextContents(), ['Runner3', 'Relay3', '参与奖'])
    await page.locator('.nav-btn').nth(0).click()
    assert.deepEqual(await page.locator('.p-field').allTextContents(), ['Runner2', 'Relay2', 'Gold2'])

    await page.click('.edit-tpl-btn')
    await page.waitForSelector('.print-page', { state: 'detached' })
    // The editor draws the record's values on its own sheet.
    const editorTexts = await page.locator('.p-field').allTextContents()
    assert.deepEqual(editorTexts, ['Runner2', 'Relay2', 'Gold2'])
    await page.close()
  })

  it('prints records 5 to 7 with header and page numbers, one template-sized sheet each', async () => {
    page = await env.newPage()
    await openPrintPage(page, env.url)
    await env.queueDialog(workbook)
    await page.click('.import-btn')
    await page.waitForSelector('.info')
    await page.locator('.m-select').nth(2).selectOption({ label: '成绩' })
    await page.click('.settings-btn')
    await page.check('.setting-row:has-text("打印页眉") input')
    await page.check('.setting-row:has-text("打印页码") input')
    await page.fill('.range-input >> nth=0', '5')
    await page.fill('.range-input >> nth=1', '7')
    await page.click('.print-btn')
    const [job] = await env.waitForPrintJobs(1)
    assert.equal(await page.textContent('.print-btn'), '正在打印…')
    await env.answerPrint('printed')
    await page.waitForSelector('.info:has-text("已发送 3 张证书到打印机")')
    // The printer was chosen in the dialog before the sheets were made.
    assert.deepEqual([job.paperWidth, job.paperHeight, job.showDialog], [210, 297, false])
    assert.equal(await page.locator('.error').count(), 0)
    assert.equal(await page.textContent('.print-btn'), '打印')

    const sheets = await printJobPdf(env.newPage, job, path.join(env.dataDir, 'print.pdf'))
    assert.equal(sheets.length, 3)
    sheets.forEach((sheet, i) => {
      const record = rows[4 + i]
      assert.ok(Math.abs(sheet.width - 210 * PT_PER_MM) < 1, `width ${sheet.width}`)
      assert.ok(Math.abs(sheet.height - 297 * PT_PER_MM) < 1, `height ${sheet.height}`)
      const word = (t) => sheet.words.find((w) => w.text === t)
      for (const [f, text] of [
        [fields[0], record[1]],
        [fields[1], record[2]],
        [fields[2], record[3]],
      ]) {
        assert.equal(misplacement(word(text), f), null)
      }
      const header = word(diploma.name)
      assert.ok(header, 'template name on the sheet')
      assert.ok(
        header.yMin < 10 && Math.abs((header.xMin + header.xMax) / 2 - sheet.width / 2) < 2,
        'header centred at the top',
      )
      assert.match(sheet.text, new RegExp(`${i + 1} / 3$`))
      // The page number ends 8 mm from the right edge, near the bottom.
      const last = sheet.words.at(-1)
      assert.ok(Math.abs(sheet.width - last.xMax - 8 * PT_PER_MM) < 1.5, `page number right edge ${last.xMax}`)
      assert.ok(
        last.yMax > sheet.height - 12 * PT_PER_MM && last.yMax < sheet.height - 4 * PT_PER_MM,
        `page number bottom ${last.yMax}`,
      )
    })
    await page.close()
  })
})
