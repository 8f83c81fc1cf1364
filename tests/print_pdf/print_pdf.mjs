// The real program prints records 5 to 7 of a workbook to a PDF under a
// private Xvfb (a build with automation and print to file): three sheets of
// the template's paper, at 1:1, with the header, the page numbers and the
// fields where the template puts them; no blank sheets.
//
// The test goes twice through the same steps: first under WebDriver, which
// checks the screens and notes where each control is, then in a plain run of
// the program, clicking and typing at those places with xdotool, as an
// operator does, and printing.
//
// node print_pdf.mjs --program PATH
import { execFileSync, spawn } from 'node:child_process'
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, statSync } from 'node:fs'
import path from 'node:path'
import { parseArgs } from 'node:util'
import {
  TITLE,
  answerFileDialog,
  check,
  children,
  runTest,
  scratchFolder,
  sleep,
  startDisplay,
  startWebDriver,
  until,
  visibleWindows,
  xdo,
} from '../smoke/harness.mjs'
import { PT_PER_MM, field, makeWorkbook, misplacement, pdfPages, writeTemplates } from '../../frontend/e2e/print-lib.mjs'

const { values: opt } = parseArgs({ options: { program: { type: 'string' } } })
const work = scratchFolder('cp-print-pdf-')

const fields = [
  field('f-name', '姓名', { x: 30, y: 100, fontSize: 24, bold: true }),
  field('f-event', '项目', { x: 120, y: 200.5, fontSize: 12 }),
  field('f-rank', '名次', { x: 30, y: 240, fontSize: 14, content: 'Finisher' }),
]
// Texts checked on paper are ASCII: the PDF that WebKitGTK writes draws CJK
// glyphs as Type 3 fonts whose text pdftotext recovers only in part.
const template = {
  id: '1765800000000000001', name: 'Award', paperWidth: 210, paperHeight: 297, background: '', fields,
  updatedAt: 1765800000,
}
const rows = Array.from({ length: 10 }, (_, i) => [String(i + 1), `Runner${i + 1}`, `Relay${i + 1}`, i === 5 ? '' : `Gold${i + 1}`])

// The operator's steps: what to act on, and what to wait for afterwards.
const steps = [
  { name: 'work offline', find: 'document.querySelector(".offline-btn")', until: '.nav-item' },
  { name: 'print menu', find: '[...document.querySelectorAll(".nav-item")].find((e) => e.textContent.includes("打印"))', until: '.paper' },
  { name: 'import', find: 'document.querySelector(".import-btn")', dialog: true, until: '.info' },
  { name: 'settings', find: 'document.querySelector(".settings-btn")', until: '.settings-panel' },
  { name: 'header', find: 'document.querySelectorAll(".settings-panel input")[0]' },
  { name: 'page numbers', find: 'document.querySelectorAll(".settings-panel input")[1]' },
  { name: 'range from', find: 'document.querySelectorAll(".range-input")[0]', type: '5' },
  { name: 'range to', find: 'document.querySelectorAll(".range-input")[1]', type: '7' },
  { name: 'print', find: 'document.querySelector(".print-btn")', until: '.preflight' },
  // Record 6 has no rank: the check before printing says so.
  { name: 'print anyway', find: 'document.querySelector(".print-anyway-btn")', print: true },
]

/** Goes through the steps under WebDriver; gives each step's point in window coordinates. */
async function notePlaces(env, program, workbook) {
  const wd = await startWebDriver(env)
  const { sessionId: sid } = await wd('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } } },
  })
  const run = (script, ...args) => wd('POST', `/session/${sid}/execute/sync`, { script, args })
  const places = []
  try {
    const [windowId] = await until('the window', () => visibleWindows(env, '--name', TITLE).length && visibleWindows(env, '--name', TITLE))
    await until('the login screen', () => run(`return !!(${steps[0].find})`))
    for (const step of steps) {
      const at = await until(step.name, () =>
        run(`const e = ${step.find}; if (!e) return null; const r = e.getBoundingClientRect();
             return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]`),
      )
      places.push(at)
      if (step.print) break
      if (step.type) {
        await run(`const e = ${step.find}; e.value = arguments[0]; e.dispatchEvent(new Event('input'))`, step.type)
      } else {
        await run(`(${step.find}).click()`)
      }
      if (step.dialog) await answerFileDialog(env, windowId, workbook)
      if (step.until) await until(step.until, () => run('return !!document.querySelector(arguments[0])', step.until))
    }
    const info = await run('return document.querySelector(".info")?.textContent')
    check(info === '已导入「roster.xlsx」，共 10 条记录', 'the workbook is imported', info)
    const matched = await run('return [...document.querySelectorAll(".m-select")].map((s) => s.value)')
    check(JSON.stringify(matched) === '["1","2","3"]', 'every field matched by name', JSON.stringify(matched))
    const findings = await run('return [...document.querySelectorAll(".finding")].map((f) => f.textContent)')
    check(findings.length === 1 && findings[0].includes('名次') && findings[0].includes('第 6 条'),
      'the check before printing finds the empty rank of record 6', JSON.stringify(findings))
    const pages = await run('return document.querySelectorAll(".print-root .cert-page").length')
    check(pages === 0, 'the print area stays empty until printing', String(pages))
  } finally {
    await wd('DELETE', `/session/${sid}`).catch(() => undefined)
  }
  return places
}

/** The same steps by mouse and keyboard in a plain run of the program, then the print. */
async function printByHand(env, program, workbook, places, pdf) {
  // The run under WebDriver may still be closing its window on a busy machine:
  // only this run's window counts, found by its process.
  await until('the first run\'s window to close', () => visibleWindows(env, '--name', TITLE).length === 0, 60000)
  const app = spawn(program, [], { env, stdio: 'ignore' })
  children.push(app)
  const [windowId] = await until('the window', () => visibleWindows(env, '--pid', String(app.pid), '--name', TITLE)[0] && visibleWindows(env, '--pid', String(app.pid), '--name', TITLE), 60000)
  // A window just mapped may not answer yet: ask until its place reads.
  const [wx, wy] = await until('the window\'s place', () => {
    try {
      const m = /Position: (\d+),(\d+)/.exec(xdo(env, 'getwindowgeometry', windowId))
      return m && [Number(m[1]), Number(m[2])]
    } catch {
      return null
    }
  }, 30000)
  xdo(env, 'windowfocus', '--sync', windowId)
  await sleep(1500)
  for (const [i, step] of steps.entries()) {
    const [px, py] = places[i]
    xdo(env, 'mousemove', '--sync', String(wx + px), String(wy + py), 'click', '1')
    await sleep(400)
    if (step.type) {
      xdo(env, 'key', '--clearmodifiers', 'ctrl+a')
      xdo(env, 'type', '--delay', '20', step.type)
      await sleep(300)
    }
    if (step.dialog) {
      await answerFileDialog(env, windowId, workbook)
      // The print goes to the window activated last: make it the main one again.
      xdo(env, 'windowfocus', '--sync', windowId)
      await sleep(1000)
    }
  }
  // Written by the print operation in the background; done when it parses.
  await until('the PDF', () => {
    if (!existsSync(pdf) || statSync(pdf).size === 0) return false
    try {
      return execFileSync('pdfinfo', [pdf], { encoding: 'utf8' })
    } catch {
      return false
    }
  }, 60000)
}

function checkSheets(pdf) {
  const sheets = pdfPages(pdf)
  check(sheets.length === 3, 'one sheet per certificate, no blank sheets', `${sheets.length} pages`)
  sheets.forEach((sheet, i) => {
    const record = rows[4 + i]
    const at = `sheet ${i + 1}`
    check(Math.abs(sheet.width - 210 * PT_PER_MM) < 1 && Math.abs(sheet.height - 297 * PT_PER_MM) < 1,
      `${at} is 210 × 297 mm`, `${sheet.width} × ${sheet.height} pt`)
    const word = (t) => sheet.words.find((w) => w.text === t)
    const expected = [[fields[0], record[1]], [fields[1], record[2]], [fields[2], record[3] || fields[2].content]]
    for (const [f, t] of expected) {
      const wrong = misplacement(word(t), f)
      check(wrong === null, `${at}: ${f.name} "${t}" at (${f.x}, ${f.y}) mm`, wrong)
    }
    const header = word(template.name)
    check(header && header.yMin < 10 && Math.abs((header.xMin + header.xMax) / 2 - sheet.width / 2) < 2,
      `${at}: the template name centred at the top`, JSON.stringify(header ?? sheet.words.slice(0, 3)))
    check(new RegExp(`${i + 1} / 3$`).test(sheet.text), `${at}: page number ${i + 1} / 3`, sheet.text)
    const last = sheet.words.at(-1)
    check(last && Math.abs(sheet.width - last.xMax - 8 * PT_PER_MM) < 1.5, `${at}: page number 8 mm from the right edge`,
      JSON.stringify(last))
  })
}

async function main() {
  // The data folder lies beside the executable, and the test build prints a
  // run's jobs to printed-1.pdf, printed-2.pdf... there: run a copy in a
  // scratch folder.
  const program = path.join(work, 'certificate-printer')
  copyFileSync(opt.program, program)
  chmodSync(program, 0o755)
  mkdirSync(path.join(work, 'data'))
  writeTemplates(path.join(work, 'data'), [template])
  const workbook = makeWorkbook(path.join(work, 'roster.xlsx'), ['序号', '姓名', '参赛项目', '名次'], rows)
  const pdf = path.join(work, 'printed-1.pdf')

  const env = await startDisplay(200, 260)
  const places = await notePlaces(env, program, workbook)
  await printByHand(env, program, workbook, places, pdf)
  checkSheets(pdf)
  const log = readFileSync(path.join(work, 'printed-jobs.log'), 'utf8')
  check(log === 'printed-1.pdf\tdialog\n', 'one job, through the print dialog', JSON.stringify(log))
}

await runTest(main, work, { keepWork: Boolean(process.env.CP_KEEP_WORK) })
