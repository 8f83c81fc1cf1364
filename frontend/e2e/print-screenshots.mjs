// Screenshots of the print page at the window's client size (884 × 581) in
// the states an operator meets with a big workbook: empty, imported (seven
// fields, a long template name, header and page numbers on), the check before
// printing, a print run in progress, 指定记录 with its message, the 打印记录
// list, and a portrait template with the settings closed. Another window size
// may be given, e.g. 1280x800. Not a test: it asserts nothing.
//
//   CP_BUILD_DIR=../build-test node e2e/print-screenshots.mjs OUT_DIR [WIDTHxHEIGHT]
import { mkdirSync } from 'node:fs'
import path from 'node:path'
import { field, makeWorkbook, openPrintPage, startBridge, writeTemplates } from './print-lib.mjs'

const out = path.resolve(process.argv[2] ?? 'screenshots')
const [width, height] = (process.argv[3] ?? '884x581').split('x').map(Number)
mkdirSync(out, { recursive: true })

const fields = [
  field('f1', '姓名', { x: 40, y: 80, fontSize: 28, bold: true }),
  field('f2', '学校', { x: 40, y: 100 }),
  field('f3', '项目', { x: 40, y: 115 }),
  field('f4', '成绩', { x: 150, y: 115, width: 30 }),
  field('f5', '名次', { x: 40, y: 130 }),
  field('f6', '组别', { x: 150, y: 130 }),
  field('f7', '日期', { x: 200, y: 180, content: '2026年12月' }),
]
const template = {
  id: '1765800000000000001',
  name: '2026年全国青少年田径锦标赛暨第十二届校园体育节 · 100米短跑项目 · 获奖证书（一等奖、二等奖、三等奖及优秀奖）· 华东赛区 · 最终版本 · 已由组委会审核',
  paperWidth: 297,
  paperHeight: 210,
  background: '#fef3c7',
  updatedAt: 1765800000,
  fields,
}
// The same fields on an A4 portrait sheet.
const portrait = {
  ...template,
  id: '1765700000000000001',
  name: 'A4 竖版奖状',
  paperWidth: 210,
  paperHeight: 297,
  background: '#e0f2fe',
  updatedAt: 1765700000,
  fields: fields.map((f, i) => ({ ...f, x: 30 + (i % 2) * 90, y: 120 + Math.floor(i / 2) * 20 })),
}
const headers = ['序号', '姓名', '学校', '项目', '成绩', '名次', '组别']
const rows = Array.from({ length: 5000 }, (_, i) =>
  i === 41 || i === 97
    ? ['', '', '', '', '', '', '']
    : [
        String(i + 1),
        `选手${i + 1}`,
        `第${(i % 40) + 1}中学`,
        '100米',
        i === 3 ? '' : `${(11 + (i % 300) / 100).toFixed(2)}秒`,
        `第${(i % 8) + 1}名`,
        '甲组',
      ],
)

let workbook
const env = await startBridge((dir) => {
  writeTemplates(dir, [template, portrait])
  workbook = makeWorkbook(path.join(dir, '田径名单.xlsx'), headers, rows)
})
try {
  const page = await env.newPage()
  await page.setViewportSize({ width, height })
  const shot = async (name) => {
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
    await page.mouse.move(0, 0)
    await page.screenshot({ path: path.join(out, `${name}.png`) })
  }
  await openPrintPage(page, env.url)
  await page.waitForSelector('.paper')
  await shot('print-1-empty')
  await env.queueDialog(workbook)
  await page.click('.import-btn')
  await page.waitForSelector('.info')
  await page.click('.settings-btn')
  await page.check('.setting-row:has-text("打印页眉") input')
  await page.check('.setting-row:has-text("打印页码") input')
  await shot('print-2-imported')
  await page.click('.print-btn')
  await page.waitForSelector('.preflight')
  await shot('print-3-preflight')
  await page.click('.print-anyway-btn')
  await env.waitForPrintJobs(1)
  await env.answerPrint('printed')
  await env.waitForPrintJobs(2)
  await page.waitForSelector('.progress-text:has-text("已发送 200")')
  await shot('print-4-printing')
  await page.click('.cancel-btn')
  await env.answerPrint('printed')
  await page.waitForSelector('.info:has-text("已取消打印")')
  await shot('print-5-cancelled')
  await page.check('.list-toggle input')
  await page.fill('.record-list-input', '12, 15-17, 203, 6000')
  await shot('print-6-record-list')
  await page.fill('.record-list-input', '12, 15-17, 203')
  await env.answerPrint('printed')
  await page.click('.print-btn')
  await page.waitForSelector('.preflight, .info:has-text("已发送 5 张")')
  if (await page.locator('.preflight').count()) await page.click('.print-anyway-btn')
  await page.waitForSelector('.info:has-text("已发送 5 张")')
  await page.click('.records-btn')
  await page.waitForSelector('.record-row')
  await shot('print-7-records')
  await page.keyboard.press('Escape')
  await page.waitForSelector('.record-row', { state: 'detached' })
  await page.click('.settings-btn')
  await page.selectOption('.tpl-select', portrait.id)
  await shot('print-8-portrait')
  await page.close()
  console.log(`screenshots in ${out}`)
} finally {
  await env.close()
}
