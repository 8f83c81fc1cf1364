// The print page at the operator's scale, against the real services and the
// bridge server's scripted desktop: the check before printing, print runs in
// several jobs, the print button's states, moving through thousands of
// records, the preview's header and page number, and the layout in the
// window's client area (884 × 581).
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import path from 'node:path'
import { field, makeWorkbook, openPrintPage, printJobPdf, startBridge, writeTemplates } from './print-lib.mjs'

const fields = [
  field('f-name', '姓名', { x: 40, y: 60, fontSize: 24, width: 50 }),
  field('f-school', '学校', { x: 40, y: 90 }),
  field('f-result', '成绩', { x: 150, y: 90, content: '待定' }),
  field('f-title', '标题', { x: 100, y: 20, fontSize: 30, content: '荣誉证书' }),
  field('f-no', '编号', { x: 280, y: 190, fontSize: 12, width: 30, align: 'right' }),
  field('f-event', '项目', { x: 40, y: 110 }),
  field('f-rank', '名次', { x: 150, y: 110 }),
]
// 135 characters: the template list must not grow with it.
const longName = '全国青少年田径锦标赛暨校园体育节获奖证书'.repeat(7).slice(0, 135)
const template = {
  id: '1765800000000000001',
  name: longName,
  paperWidth: 297,
  paperHeight: 210,
  background: '',
  updatedAt: 1765800000,
  fields,
}
// Older, so listed second: an A4 portrait sheet with the same fields.
const portrait = {
  ...template,
  id: '1765700000000000001',
  name: 'A4 竖版',
  paperWidth: 210,
  paperHeight: 297,
  updatedAt: 1765700000,
}
const headers = ['编号', '姓名', '学校', '成绩', '项目', '名次']
const BLANK = [3, 7] // 0-based rows left blank in the workbook
const row = (i) =>
  BLANK.includes(i)
    ? ['', '', '', '', '', '']
    : [
        `N${i + 1}`,
        i === 5 ? '欧阳娜娜娜娜娜娜' : `Runner${i + 1}`,
        `School${(i % 40) + 1}`,
        i === 1 || i === 8 ? '' : `${11 + (i % 50) / 100}s`,
        '100m',
        `${(i % 8) + 1}`,
      ]
const rows = Array.from({ length: 5000 }, (_, i) => row(i))

describe('print page at scale', () => {
  let env
  let workbook

  before(async () => {
    env = await startBridge((dir) => {
      writeTemplates(dir, [template, portrait])
      workbook = makeWorkbook(path.join(dir, 'roster.xlsx'), headers, rows)
    })
  })
  after(() => env?.close())

  async function imported(page) {
    await openPrintPage(page, env.url)
    await env.queueDialog(workbook)
    await page.click('.import-btn')
    await page.waitForSelector('.info')
  }

  // Where the preview's sheet lies: inside the window and its pane, the pane
  // not scrolling, and as large as its box allows (its width or its height).
  const sheetPlace = (page) =>
    page.evaluate(() => {
      const pane = document.querySelector('.preview-panel')
      const p = document.querySelector('.paper').getBoundingClientRect()
      const q = pane.getBoundingClientRect()
      const box = document.querySelector('.preview-panel .preview-wrap').getBoundingClientRect()
      const within = (r, b) =>
        r.left >= b.left - 0.5 && r.top >= b.top - 0.5 && r.right <= b.right + 0.5 && r.bottom <= b.bottom + 0.5
      return {
        inWindow: within(p, { left: 0, top: 0, right: innerWidth, bottom: innerHeight }),
        inPane: within(p, q),
        paneScrolls: pane.scrollHeight > pane.clientHeight || pane.scrollWidth > pane.clientWidth,
        fills: Math.min(box.width - p.width, box.height - p.height) < 1,
        width: p.width,
        height: p.height,
      }
    })
  // Mapping rows wholly inside the list's visible box.
  const rowsInSight = (page) =>
    page.evaluate(() => {
      const box = document.querySelector('.match-scroll').getBoundingClientRect()
      return [...document.querySelectorAll('.match-row')].filter((row) => {
        const r = row.getBoundingClientRect()
        return r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5
      }).length
    })
  const SHEET_IN_SIGHT = { inWindow: true, inPane: true, paneScrolls: false, fills: true }
  const inSight = ({ inWindow, inPane, paneScrolls, fills }) => ({ inWindow, inPane, paneScrolls, fills })

  it('shows the import in progress and stays usable meanwhile', async () => {
    const page = await env.newPage()
    await openPrintPage(page, env.url)
    // The scripted dialog waits for its answer: the import stays in progress.
    await page.click('.import-btn')
    await page.waitForSelector('.import-btn:disabled')
    assert.equal(await page.textContent('.import-btn'), '导入中…')
    await page.click('.settings-btn')
    await page.waitForSelector('.settings-panel')
    await env.queueDialog(workbook)
    await page.waitForSelector('.info')
    assert.equal(await page.textContent('.import-btn'), '导入 Excel')
    assert.equal(await page.textContent('.info'), '已导入「roster.xlsx」，共 5000 条记录')
    await page.close()
  })

  it('fits the window: every control in sight, no label wrapped, the long name cut short', async () => {
    const page = await env.newPage()
    await page.setViewportSize({ width: 884, height: 581 })
    await imported(page)
    await page.click('.settings-btn')
    const layout = await page.evaluate(() => {
      const inside = (el) => {
        const r = el.getBoundingClientRect()
        const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)
        return r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight && el.contains(hit)
      }
      const lines = (el) => {
        const range = document.createRange()
        range.selectNodeContents(el)
        return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size
      }
      const buttons = [...document.querySelectorAll('#app .print-page button')]
      const controls = ['.edit-tpl-btn', '.import-btn', '.settings-btn', '.print-btn', '.range-input', '.record-input']
      const select = document.querySelector('.tpl-select')
      return {
        hidden: controls
          .flatMap((s) => [...document.querySelectorAll(s)])
          .filter((e) => !inside(e))
          .map((e) => e.className),
        wrapped: buttons.filter((b) => lines(b) > 1).map((b) => b.textContent),
        selectWidth: select.getBoundingClientRect().width,
        selectTitle: select.title,
        pageScrolls: document.scrollingElement.scrollHeight > innerHeight,
      }
    })
    assert.deepEqual(layout.hidden, [])
    assert.deepEqual(layout.wrapped, [])
    assert.ok(layout.selectWidth <= 240, `template list ${layout.selectWidth} px wide`)
    assert.equal(layout.selectTitle, longName)
    assert.equal(layout.pageScrolls, false)
    assert.deepEqual(inSight(await sheetPlace(page)), SHEET_IN_SIGHT)
    await page.close()
  })

  it('moves to a record by its number and by keys', async () => {
    const page = await env.newPage()
    await imported(page)
    const meta = () => page.textContent('.meta-total')
    await page.fill('.record-input', '3000')
    await page.press('.record-input', 'Enter')
    assert.equal(await meta(), '第 3000 / 5000 张')
    assert.equal(await page.locator('.p-field').first().textContent(), 'Runner3000')
    await page.fill('.record-input', '99999')
    await page.press('.record-input', 'Enter')
    assert.equal(await meta(), '第 5000 / 5000 张')
    assert.equal(await page.inputValue('.record-input'), '5000')
    // Keys step while the focus is not in a box of its own.
    await page.click('.meta-total')
    for (const [key, want] of [
      ['ArrowLeft', 4999],
      ['PageUp', 4998],
      ['ArrowRight', 4999],
      ['Home', 1],
      ['PageDown', 2],
      ['End', 5000],
    ]) {
      await page.keyboard.press(key)
      assert.equal(await meta(), `第 ${want} / 5000 张`, key)
    }
    await page.click('.range-input >> nth=0')
    await page.keyboard.press('Home')
    await page.keyboard.press('ArrowLeft')
    assert.equal(await meta(), '第 5000 / 5000 张')
    await page.close()
  })

  it('shows the header and the page number the record will print with, and clips at the paper', async () => {
    const page = await env.newPage()
    await imported(page)
    assert.equal(await page.locator('.p-header, .p-pageno').count(), 0)
    await page.click('.settings-btn')
    await page.check('.setting-row:has-text("打印页眉") input')
    await page.check('.setting-row:has-text("打印页码") input')
    await page.fill('.range-input >> nth=0', '11')
    await page.fill('.range-input >> nth=1', '20')
    await page.fill('.record-input', '12')
    await page.press('.record-input', 'Enter')
    assert.equal(await page.textContent('.p-header'), longName)
    assert.equal(await page.textContent('.p-pageno'), '2 / 10')
    const placed = await page.evaluate(() => {
      const paper = document.querySelector('.paper').getBoundingClientRect()
      const no = document.querySelector('.p-pageno').getBoundingClientRect()
      const scale = paper.width / 297
      return {
        right: (paper.right - no.right) / scale,
        clip: getComputedStyle(document.querySelector('.paper')).overflow,
      }
    })
    assert.ok(Math.abs(placed.right - 8) < 0.5, `page number ${placed.right} mm from the right edge`)
    assert.equal(placed.clip, 'hidden')
    // Outside the range the record prints no page number.
    await page.fill('.record-input', '30')
    await page.press('.record-input', 'Enter')
    assert.equal(await page.locator('.p-pageno').count(), 0)
    await page.close()
  })

  it('checks before printing, and prints without the blank rows, numbered as printed', async () => {
    const page = await env.newPage()
    await imported(page)
    await page.click('.settings-btn')
    await page.check('.setting-row:has-text("打印页码") input')
    await page.fill('.range-input >> nth=1', '12')
    await page.click('.print-btn')
    await page.waitForSelector('.preflight')
    assert.equal(await page.textContent('.preflight .modal-title'), '打印前检查')
    const findings = await page
      .locator('.finding')
      .evaluateAll((els) =>
        els.map((e) => [
          e.classList[1],
          e.querySelector('.finding-text').textContent,
          e.querySelector('.finding-records')?.textContent ?? '',
        ]),
      )
    assert.deepEqual(findings, [
      ['blankRows', '2 条记录整行为空，证书上只会有示例文字', '第 4 条（表格第 5 行）、第 8 条（表格第 9 行）'],
      ['unmatched', '「标题」没有匹配列，10 张证书都将打印示例文字「荣誉证书」', ''],
      [
        'emptyCells',
        '「成绩」有 2 条记录的单元格为空，将打印示例文字「待定」',
        '第 2 条（表格第 3 行）、第 9 条（表格第 10 行）',
      ],
      ['overflow', '「姓名」有 1 条记录的文字宽于字段宽度（50 毫米）', '第 6 条（表格第 7 行）'],
      [
        'offPaper',
        '「编号」有 10 条记录的文字超出纸张',
        '第 1 条（表格第 2 行）、第 2 条（表格第 3 行）、第 3 条（表格第 4 行）、第 5 条（表格第 6 行）、第 6 条（表格第 7 行） 等',
      ],
    ])
    // 返回修改: nothing is printed.
    await page.click('.back-btn')
    await page.waitForSelector('.preflight', { state: 'detached' })
    assert.equal(await page.isEnabled('.print-btn'), true)
    assert.deepEqual(await env.printJobs(), [])

    await page.click('.print-btn')
    await page.waitForSelector('.preflight')
    assert.equal(await page.isChecked('.skip-blank input'), true)
    await page.click('.print-anyway-btn')
    const [job] = await env.waitForPrintJobs(1)
    await env.answerPrint('printed')
    await page.waitForSelector('.info:has-text("已发送 10 张证书到打印机")')
    const sheets = await printJobPdf(env.newPage, job, path.join(env.dataDir, 'skip.pdf'))
    const printed = [1, 2, 3, 5, 6, 7, 9, 10, 11, 12]
    assert.equal(sheets.length, printed.length)
    sheets.forEach((sheet, i) => {
      assert.match(sheet.text, new RegExp(`${i + 1} / 10$`), `sheet ${i + 1}: ${sheet.text}`)
      assert.ok(
        sheet.words.some((w) => w.text === `School${printed[i]}`),
        `sheet ${i + 1} is record ${printed[i]}: ${sheet.text}`,
      )
    })
    await page.close()
  })

  it('sends a run of 450 as jobs of 200, 200 and 50, once however often 打印 is pressed', async () => {
    const page = await env.newPage()
    await imported(page)
    await page.click('.settings-btn')
    await page.check('.setting-row:has-text("打印页码") input')
    await page.fill('.range-input >> nth=0', '2001')
    await page.fill('.range-input >> nth=1', '2450')
    const earlier = (await env.printJobs()).length
    // The check finds the unmatched title: its dialog shows once for the double click.
    await page.dblclick('.print-btn')
    await page.waitForSelector('.preflight')
    assert.equal(await page.locator('.preflight').count(), 1)
    await page.dblclick('.print-anyway-btn')
    await env.waitForPrintJobs(earlier + 1)
    assert.equal(await page.textContent('.print-btn'), '正在打印…')
    assert.equal(await page.isDisabled('.print-btn'), true)
    await env.answerPrint('printed')
    await env.waitForPrintJobs(earlier + 2)
    await env.answerPrint('printed')
    await env.waitForPrintJobs(earlier + 3)
    await env.answerPrint('printed')
    await page.waitForSelector('.info:has-text("已发送 450 张证书到打印机")')
    const jobs = (await env.printJobs()).slice(earlier)
    assert.deepEqual(
      jobs.map((j) => j.showDialog),
      [false, false, false],
    )
    const numbers = []
    for (const [k, job] of jobs.entries()) {
      const sheets = await printJobPdf(env.newPage, job, path.join(env.dataDir, `run-${k}.pdf`))
      numbers.push(...sheets.map((s) => /(\d+ \/ \d+)$/.exec(s.text)?.[1]))
    }
    assert.deepEqual(
      numbers,
      Array.from({ length: 450 }, (_, i) => `${i + 1} / 450`),
    )
    await page.close()
  })

  it('shows the whole sheet, landscape or portrait, and keeps mapping rows in sight, during a run too', async () => {
    const page = await env.newPage()
    await page.setViewportSize({ width: 884, height: 581 })
    await imported(page)
    assert.deepEqual(inSight(await sheetPlace(page)), SHEET_IN_SIGHT)
    assert.ok((await rowsInSight(page)) >= 4, `${await rowsInSight(page)} mapping rows in sight`)

    // A run with the settings open: the progress takes room, the list keeps some.
    await page.click('.settings-btn')
    await page.fill('.range-input >> nth=1', '450')
    const earlier = (await env.printJobs()).length
    await page.click('.print-btn')
    await page.click('.print-anyway-btn')
    await env.waitForPrintJobs(earlier + 1)
    await page.waitForSelector('.print-progress')
    assert.ok((await rowsInSight(page)) >= 2, `${await rowsInSight(page)} mapping rows in sight during a run`)
    assert.deepEqual(inSight(await sheetPlace(page)), SHEET_IN_SIGHT)
    await page.click('.cancel-btn')
    await env.answerPrint('cancelled')
    await page.waitForSelector('.info:has-text("已取消打印")')

    // Another paper shape in the same pane is fitted anew.
    await page.click('.settings-btn')
    await page.selectOption('.tpl-select', portrait.id)
    await page.waitForFunction(() => {
      const p = document.querySelector('.paper').getBoundingClientRect()
      return p.height > p.width
    })
    const upright = await sheetPlace(page)
    assert.deepEqual(inSight(upright), SHEET_IN_SIGHT)
    assert.ok(
      Math.abs(upright.height / upright.width - 297 / 210) < 0.01,
      `portrait ${upright.width} x ${upright.height}`,
    )

    // A larger window gives a larger sheet, still whole.
    await page.setViewportSize({ width: 1280, height: 800 })
    await page.waitForFunction(
      (h) => document.querySelector('.paper').getBoundingClientRect().height > h + 100,
      upright.height,
    )
    assert.deepEqual(inSight(await sheetPlace(page)), SHEET_IN_SIGHT)
    await page.close()
  })
})
