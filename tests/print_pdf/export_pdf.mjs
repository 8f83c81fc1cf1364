// The real program exports three records to a PDF file through the save
// dialog, under a private Xvfb (a build with automation): one file of three
// sheets at the template's paper size, each record's fields where the
// template puts them at 1:1 moved by the stored print offset, and nothing else
// left in the folder.
//
// With --records 450 the export goes out as several jobs whose files are
// joined into the one file.
//
// With --background the template has a picture of the pre-printed sheet and
// 打印背景图 is ticked: every sheet carries the picture.
//
// With --sheets-only the sheets are counted and measured but their words not
// placed: on a Chinese desktop (LANG=zh_CN.UTF-8) the page's font is a CJK
// one whose digits pdftotext does not read back ("Runner" for "Runner1"),
// though they are on the sheet.
//
// node export_pdf.mjs --program PATH [--records N] [--background] [--sheets-only]
import { execFileSync } from 'node:child_process'
import { crc32, deflateSync } from 'node:zlib'
import { chmodSync, copyFileSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { parseArgs } from 'node:util'
import {
  TITLE,
  answerFileDialog,
  check,
  runTest,
  scratchFolder,
  startDisplay,
  startSession,
  until,
  visibleWindows,
} from '../smoke/harness.mjs'
import { PT_PER_MM, field, makeWorkbook, misplacement, pdfPages, writeTemplates } from '../../frontend/e2e/print-lib.mjs'

const { values: opt } = parseArgs({
  options: {
    program: { type: 'string' },
    records: { type: 'string', default: '3' },
    background: { type: 'boolean', default: false },
    'sheets-only': { type: 'boolean', default: false },
  },
})
const count = Number(opt.records)
const work = scratchFolder('cp-export-pdf-')

// Texts checked on paper are ASCII (see print_pdf.mjs).
const fields = [
  field('f-name', 'Name', { x: 40, y: 80, fontSize: 24 }),
  field('f-event', 'Event', { x: 150, y: 120, fontSize: 16 }),
]
const template = {
  id: '1765800000000000001', name: 'Award', paperWidth: 297, paperHeight: 210, background: '', updatedAt: 1765800000,
  fields,
}
// A small PNG of one colour, made here: the program only checks its signature.
function png(width, height) {
  const chunk = (type, data) => {
    const length = Buffer.alloc(4)
    length.writeUInt32BE(data.length)
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data])
    const sum = Buffer.alloc(4)
    sum.writeUInt32BE(crc32(body) >>> 0)
    return Buffer.concat([length, body, sum])
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(width, 0)
  header.writeUInt32BE(height, 4)
  header.set([8, 2, 0, 0, 0], 8) // 8-bit RGB
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, 0xc8)])
  const pixels = Buffer.concat(Array.from({ length: height }, () => row))
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(pixels)),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

const rows = Array.from({ length: count }, (_, k) => [`Runner${k + 1}`, `Event${k + 1}`])
// Large enough to tell apart from the unmoved place on paper in both directions.
const offset = { offsetX: 2.5, offsetY: -6 }

// Each page's MediaBox in points, as pdfinfo reads it.
function mediaBoxes(file) {
  const info = execFileSync('pdfinfo', ['-f', '1', '-l', String(count + 1), '-box', file], { encoding: 'utf8' })
  return [...info.matchAll(/Page\s+\d+ MediaBox:\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)/g)].map((m) =>
    m.slice(1, 5).map(Number),
  )
}

async function main() {
  const program = path.join(work, 'certificate-printer')
  copyFileSync(opt.program, program)
  chmodSync(program, 0o755)
  mkdirSync(path.join(work, 'data'))
  if (opt.background) {
    template.backgroundImage = 'bg-1.png'
    mkdirSync(path.join(work, 'data', 'backgrounds'))
    writeFileSync(path.join(work, 'data', 'backgrounds', 'bg-1.png'), png(120, 85))
  }
  writeTemplates(path.join(work, 'data'), [template])
  writeFileSync(path.join(work, 'data', 'print-settings.json'), JSON.stringify(offset))
  const workbook = makeWorkbook(path.join(work, 'roster.xlsx'), ['Name', 'Event'], rows)
  const out = path.join(work, 'out')
  mkdirSync(out)
  const target = path.join(out, 'award-records.pdf')

  const env = await startDisplay(340, 380)

  const { wd, sessionId: sid, run, click, present } = await startSession(env, program)
  try {
    const [mainWindow] = await until('the window', () => visibleWindows(env, '--name', TITLE).length && visibleWindows(env, '--name', TITLE))
    await until('the login screen', () => present('.offline-btn'))
    await click('.offline-btn')
    await until('the main frame', () => present('.nav-item'))
    await run('[...document.querySelectorAll(".nav-item")].find((e) => e.textContent.includes("打印")).click()')
    await until('the print page', () => present('.paper'))
    await click('.import-btn')
    await answerFileDialog(env, mainWindow, workbook, 'ctrl+l')
    await until('the import', () => present('.info'))

    if (opt.background) {
      await click('.settings-btn')
      await until('the print settings', () => present('.print-bg'))
      await click('.print-bg')
      check(await run('return document.querySelector(".print-bg").checked'), '打印背景图 ticked')
    }
    await click('.pdf-btn')
    // The save dialog offers a name; a full path typed over it chooses the folder too.
    await answerFileDialog(env, mainWindow, target, 'ctrl+a')
    const info = await until('the export to end', () =>
      run('const t = document.querySelector(".info")?.textContent ?? ""; return t.startsWith("已导出") && t'), 240000)
    check(info === `已导出 ${count} 张证书到 award-records.pdf`, 'the page says what was exported where', info)
    check(!(await present('.error')), 'no error on the page')
  } finally {
    await wd('DELETE', `/session/${sid}`).catch(() => undefined)
  }

  check(JSON.stringify(readdirSync(out)) === '["award-records.pdf"]', 'the file alone in its folder, no temporaries',
    JSON.stringify(readdirSync(out)))
  const boxes = mediaBoxes(target)
  const a4Landscape = (b) => b[0] === 0 && b[1] === 0 && Math.abs(b[2] - 297 * PT_PER_MM) < 0.5 && Math.abs(b[3] - 210 * PT_PER_MM) < 0.5
  check(boxes.length === count && boxes.every(a4Landscape), `${count} sheets of 297 × 210 mm (841.89 × 595.28 pt)`,
    JSON.stringify(boxes))
  // pdfimages lists each image with the page it is drawn on.
  const imagePages = new Set(
    execFileSync('pdfimages', ['-list', target], { encoding: 'utf8' })
      .split('\n')
      .slice(2)
      .map((line) => Number(line.trim().split(/\s+/)[0]))
      .filter((page) => page > 0),
  )
  const wantPictures = opt.background ? count : 0
  check(imagePages.size === wantPictures, `a picture on ${wantPictures} of the sheets`, [...imagePages].join(','))
  if (opt['sheets-only']) return
  const sheets = pdfPages(target)
  sheets.forEach((sheet, i) => {
    const word = (t) => sheet.words.find((w) => w.text === t)
    for (const [f, t] of [[fields[0], rows[i][0]], [fields[1], rows[i][1]]]) {
      const moved = { ...f, x: f.x + offset.offsetX, y: f.y + offset.offsetY }
      const wrong = misplacement(word(t), moved)
      check(wrong === null, `sheet ${i + 1}: ${f.name} "${t}" at (${moved.x}, ${moved.y}) mm, the offset applied`, wrong)
    }
  })
}

await runTest(main, work, { keepWork: Boolean(process.env.CP_KEEP_WORK) })
