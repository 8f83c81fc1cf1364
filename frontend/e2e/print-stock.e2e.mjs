// Pre-printed stock against the real services and the bridge server's
// scripted desktop: the picture of the sheet in the editor and the preview,
// printed only when asked; the print offset in the printed positions but not
// the preview; the calibration sheet; names that shrink to fit their width.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import {
  field,
  makeWorkbook,
  misplacement,
  openPrintPage,
  printJobPdf,
  PT_PER_MM,
  startBridge,
  writeTemplates,
} from './print-lib.mjs'

/** Writes a PNG of w × h pixels in bands of colour (Debian's python3, zlib only). */
function makePng(file, w, h) {
  const script = `
import struct, sys, zlib
w, h = int(sys.argv[2]), int(sys.argv[3])
def chunk(kind, data):
    c = kind + data
    return struct.pack('>I', len(data)) + c + struct.pack('>I', zlib.crc32(c) & 0xffffffff)
rows = b''.join(b'\\0' + bytes([200, 230 - (y * 60 // h), 255]) * w for y in range(h))
png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
`
  execFileSync('/usr/bin/python3', ['-c', script, file, String(w), String(h)])
  return file
}

const PICTURE = 'bg-1765800000000000000.png'
const nameField = field('f-name', '姓名', { x: 30, y: 50, fontSize: 24, width: 60, shrinkToFit: true })
const eventField = field('f-event', '项目', { x: 30, y: 80 })
const template = {
  id: '1765800000000000001',
  name: '预印奖状',
  paperWidth: 210,
  paperHeight: 148,
  background: '',
  backgroundImage: PICTURE,
  updatedAt: 1765800000,
  fields: [nameField, eventField],
}
const LONG = '阿卜杜热依木买买提江'

// Where the first line of the name field stands on each sheet, in mm from the
// sheet's top edge: an empty inline block put at the start of its box sits on
// the baseline.
function nameBaselines(sheetSelector) {
  return [...document.querySelectorAll(sheetSelector)].map((sheet) => {
    const box = sheet.querySelector('.p-field, .cert-field')
    const mark = document.createElement('span')
    mark.style.cssText = 'display:inline-block;width:0;height:0'
    box.prepend(mark)
    const s = sheet.getBoundingClientRect()
    const mm = (mark.getBoundingClientRect().top - s.top) / (s.width / 210)
    mark.remove()
    return mm
  })
}
const rows = [
  ['张三', '100m'],
  [LONG, '跳远'],
  ['Li', '铅球'],
]

describe('pre-printed stock', () => {
  let env
  let workbook
  let otherPicture
  let notAPicture

  before(async () => {
    env = await startBridge((dir) => {
      writeTemplates(dir, [template])
      mkdirSync(path.join(dir, 'backgrounds'))
      makePng(path.join(dir, 'backgrounds', PICTURE), 210, 148)
      otherPicture = makePng(path.join(dir, 'scan.png'), 420, 296)
      notAPicture = path.join(dir, 'notes.png')
      writeFileSync(notAPicture, '不是图片')
      workbook = makeWorkbook(path.join(dir, 'roster.xlsx'), ['姓名', '项目'], rows)
    })
  })
  after(() => env?.close())

  const store = () => JSON.parse(readFileSync(path.join(env.dataDir, 'templates.json'), 'utf8'))

  it('editor: shows the picture under the fields, refuses a file that is no picture, saves a new one', async () => {
    const page = await env.newPage()
    await page.setViewportSize({ width: 884, height: 581 })
    await page.goto(env.url)
    await page.click('.offline-btn')
    await page.click('.nav-item:has-text("配置模板")')
    await page.click('.btn-edit')
    await page.waitForSelector('.tpl-editor .paper .p-bg')
    const under = await page.evaluate(() => {
      const paper = document.querySelector('.tpl-editor .paper')
      const bg = paper.querySelector('.p-bg')
      const r = bg.getBoundingClientRect()
      const p = paper.getBoundingClientRect()
      return {
        image: getComputedStyle(bg).backgroundImage.slice(0, 27),
        size: getComputedStyle(bg).backgroundSize,
        covers: r.left === p.left && r.top === p.top && r.width === p.width && r.height === p.height,
        first: paper.firstElementChild === bg,
      }
    })
    assert.deepEqual(under, { image: 'url("data:image/png;base64,', size: '100% 100%', covers: true, first: true })

    // Shrinking to fit is offered only to a field with a width.
    const shrinkOption = async (name) => {
      await page.dblclick(`.field-item:has-text("${name}")`)
      const state = [await page.isChecked('.f-shrink'), await page.isEnabled('.f-shrink')]
      await page.click('.btn-done')
      return state
    }
    assert.deepEqual(await shrinkOption('姓名'), [true, true])
    assert.deepEqual(await shrinkOption('项目'), [false, false])

    await env.queueDialog(notAPicture)
    await page.click('.btn-picture')
    await page.waitForSelector('.picture-error')
    assert.equal(await page.textContent('.picture-error'), '所选文件不是 PNG 或 JPEG 图片')
    assert.equal(await page.locator('.p-bg').count(), 1, 'the picture stays')

    const shown = () => page.evaluate(() => getComputedStyle(document.querySelector('.p-bg')).backgroundImage.length)
    const before = await shown()
    await env.queueDialog(otherPicture)
    await page.click('.btn-picture')
    await page.waitForFunction(
      (n) => getComputedStyle(document.querySelector('.p-bg')).backgroundImage.length !== n,
      before,
    )
    assert.equal(await page.locator('.picture-error').count(), 0)
    await page.click('.btn-save')
    await page.waitForSelector('.tpl-list')
    const saved = store()[0].backgroundImage
    assert.match(saved, /^bg-\d+\.png$/)
    assert.notEqual(saved, PICTURE)
    assert.deepEqual(readFileSync(path.join(env.dataDir, 'backgrounds', saved)), readFileSync(otherPicture))
    assert.equal(existsSync(path.join(env.dataDir, 'backgrounds', PICTURE)), false, 'the replaced copy is gone')
    await page.close()
  })

  it('print page: offset and picture in the printed sheets only, names on one line in their width', async () => {
    const page = await env.newPage()
    await page.setViewportSize({ width: 884, height: 581 })
    await openPrintPage(page, env.url)
    // The sheets are printed a second time: past the check's note that they are confirmed.
    await page.evaluate(`new MutationObserver(() => document.querySelector('.print-anyway-btn')?.click())
      .observe(document.body, { childList: true, subtree: true })`)
    await env.queueDialog(workbook)
    await page.click('.import-btn')
    await page.waitForSelector('.info')
    await page.waitForSelector('.print-page .paper .p-bg')

    await page.click('.settings-btn')
    assert.equal(await page.isChecked('.print-bg'), false, '打印背景图 is off at first')
    await page.fill('.offset-x', '1.5')
    await page.press('.offset-x', 'Tab')
    await page.fill('.offset-y', '-0.84')
    await page.press('.offset-y', 'Tab')
    const settingsFile = path.join(env.dataDir, 'print-settings.json')
    await page.waitForFunction(() => document.querySelector('.offset-y').value === '-0.8')
    for (let i = 0; i < 50 && !readFileSync(settingsFile, { flag: 'a+' }).includes('-0.8'); i++)
      await new Promise((r) => setTimeout(r, 50))
    assert.equal(readFileSync(settingsFile, 'utf8'), '{\n  "offsetX": 1.5,\n  "offsetY": -0.8\n}')

    // The preview places fields where the template says, without the offset.
    const preview = async () =>
      page.evaluate(() => {
        const paper = document.querySelector('.print-page .paper')
        const p = paper.getBoundingClientRect()
        const scale = p.width / 210
        return [...paper.querySelectorAll('.p-field')].map((el) => {
          const r = el.getBoundingClientRect()
          const range = document.createRange()
          range.selectNodeContents(el)
          return {
            x: Math.round(((r.left - p.left) / scale) * 10) / 10,
            y: Math.round(((r.top - p.top) / scale) * 10) / 10,
            lines: new Set([...range.getClientRects()].map((c) => Math.round(c.top))).size,
            textWidthMm: range.getBoundingClientRect().width / scale,
          }
        })
      })
    const first = await preview()
    assert.deepEqual(
      first.map(({ x, y }) => [x, y]),
      [
        [30, 50],
        [30, 80],
      ],
    )
    const [shortBaseline] = await page.evaluate(nameBaselines, '.print-page .paper')
    await page.click('.nav-btn:has-text("下一张")')
    const long = (await preview())[0]
    // The shrunk name stands on the line the full-size one stands on.
    const [longBaseline] = await page.evaluate(nameBaselines, '.print-page .paper')
    assert.ok(long.y > 50.5, `the shrunk name's box moved down (${long.y} mm)`)
    assert.ok(Math.abs(longBaseline - shortBaseline) < 0.3, `baselines ${shortBaseline} and ${longBaseline} mm`)
    assert.equal(long.lines, 1, 'the long name is on one line in the preview')
    assert.ok(long.textWidthMm <= 60.2, `preview text ${long.textWidthMm} mm wide`)

    const printed = async (n, file) => {
      await page.click('.print-btn')
      const jobs = await env.waitForPrintJobs(n)
      await env.answerPrint('printed')
      await page.waitForSelector('.info:has-text("已发送 3 张证书到打印机")')
      return { job: jobs[n - 1], sheets: await printJobPdf(env.newPage, jobs[n - 1], path.join(env.dataDir, file)) }
    }

    const plain = await printed(1, 'plain.pdf')
    const laidOut = await env.newPage()
    await laidOut.setContent(plain.job.document)
    await laidOut.emulateMedia({ media: 'print' })
    const printedBaselines = await laidOut.evaluate(nameBaselines, '.cert-page')
    await laidOut.close()
    // 张三 at its 24 pt and the long name shrunk stand on one line. (Li, in
    // Latin letters alone, has no Chinese font in its line and stands higher
    // at any size: that is the fonts' doing, not the shrinking's.)
    assert.equal(printedBaselines.length, 3)
    assert.ok(
      Math.abs(printedBaselines[1] - printedBaselines[0]) < 0.3,
      `printed baselines ${printedBaselines.slice(0, 2)} mm`,
    )
    assert.equal(plain.job.document.includes('data:image'), false, 'no picture unless asked')
    assert.equal(plain.job.document.includes('cert-bg"'), false)
    assert.equal(plain.sheets.length, 3)
    const shifted = (f) => ({ ...f, x: f.x + 1.5, y: f.y - 0.8 })
    for (const [i, sheet] of plain.sheets.entries()) {
      assert.equal(Math.round(sheet.width / PT_PER_MM), 210)
      const word = (text) => sheet.words.find((w) => w.text.startsWith(text))
      assert.equal(misplacement(word(rows[i][1]), shifted(eventField)), null)
    }
    // The shrunk name: one line, within its 60 mm, at the offset.
    const name = plain.sheets[1].words.filter((w) => LONG.includes(w.text))
    assert.equal(new Set(name.map((w) => Math.round(w.yMin))).size, 1, 'one line on paper')
    const left = Math.min(...name.map((w) => w.xMin))
    const right = Math.max(...name.map((w) => w.xMax))
    assert.ok(right - left <= 60 * PT_PER_MM + 1, `printed ${(right - left) / PT_PER_MM} mm wide`)
    assert.ok(Math.abs(left - 31.5 * PT_PER_MM) < 1, `printed at ${left / PT_PER_MM} mm`)
    // Same size in the preview and in print.
    // The names print on one line each: 张三 and Li at their 24 pt, the long one smaller.
    const oneLineSizes = [...plain.job.document.matchAll(/\{ [^}]*white-space: pre;[^}]*\}/g)].map((m) =>
      Number(/font-size: ([\d.]+)pt/.exec(m[0])[1]),
    )
    const printedSize = Math.min(...oneLineSizes)
    assert.deepEqual(
      [...new Set(oneLineSizes)].sort((a, b) => a - b),
      [printedSize, 24],
    )
    const previewSize = await page.evaluate(
      () =>
        Number.parseFloat(document.querySelector('.print-page .p-field').style.fontSize) /
        (0.3528 * (document.querySelector('.print-page .paper').getBoundingClientRect().width / 210)),
    )
    assert.ok(printedSize >= 12 && printedSize < 24, `printed at ${printedSize} pt`)
    assert.ok(Math.abs(previewSize - printedSize) < 0.01, `preview ${previewSize} pt, print ${printedSize} pt`)

    await page.check('.print-bg')
    const withPicture = await printed(2, 'picture.pdf')
    const doc = withPicture.job.document
    assert.equal(doc.split('data:image/png;base64,').length, 2, 'the picture is in the job once')
    assert.equal(doc.split('<div class="cert-bg"></div>').length, 4, 'and under the fields of each sheet')

    // The offset is read back from the host on the next visit.
    await page.reload()
    await page.click('.offline-btn')
    await page.click('.nav-item:has-text("打印")')
    await page.click('.settings-btn')
    await page.waitForFunction(() => document.querySelector('.offset-x').value === '1.5')
    assert.equal(await page.inputValue('.offset-y'), '-0.8')
    await page.close()
  })

  it('calibration sheet: rulers, crosshairs 20 mm in, moved by the offset and saying so', async () => {
    const page = await env.newPage()
    await openPrintPage(page, env.url)
    await page.click('.settings-btn')
    await page.waitForFunction(() => document.querySelector('.offset-x').value === '1.5')
    const before = (await env.printJobs()).length
    await page.click('.calibrate-btn')
    const job = (await env.waitForPrintJobs(before + 1))[before]
    await env.answerPrint('printed')
    await page.waitForSelector('.info:has-text("已发送校准页到打印机")')
    assert.deepEqual([job.paperWidth, job.paperHeight, job.showDialog], [210, 148, false])

    const [sheet, ...more] = await printJobPdf(env.newPage, job, path.join(env.dataDir, 'calibration.pdf'))
    assert.equal(more.length, 0)
    assert.deepEqual([Math.round(sheet.width / PT_PER_MM), Math.round(sheet.height / PT_PER_MM)], [210, 148])
    assert.match(sheet.text.replace(/ /g, ''), /当前偏移：X\+1\.5mm，Y−0\.8mm/)
    for (const n of ['10', '100', '200', '140'])
      assert.ok(
        sheet.words.some((w) => w.text === n),
        `ruler label ${n}`,
      )

    const view = await env.newPage()
    await view.emulateMedia({ media: 'print' })
    await view.setContent(job.document)
    const centres = await view.evaluate(() => {
      const page = document.querySelector('.cert-page').getBoundingClientRect()
      const mm = 96 / 25.4
      const arms = [...document.querySelectorAll('.cal-cross')].map((el) => el.getBoundingClientRect())
      const out = []
      for (let i = 0; i < arms.length; i += 2)
        out.push([
          Math.round(((arms[i + 1].left - page.left) / mm) * 10) / 10,
          Math.round(((arms[i].top - page.top) / mm) * 10) / 10,
        ])
      return out
    })
    await view.close()
    assert.deepEqual(centres, [
      [21.5, 19.2],
      [191.5, 19.2],
      [21.5, 127.2],
      [191.5, 127.2],
    ])
    await page.close()
  })
})
