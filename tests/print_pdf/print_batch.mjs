// The real program prints 450 certificates as a run of print jobs under a
// private Xvfb (a build with automation and print to file): the jobs' files
// hold the 450 sheets in order, numbered 1 / 450 … 450 / 450 across the run,
// and only the first job would have opened the print dialog.
//
// With --cancel, the run is cancelled as soon as the page says the first job
// went out: what the page says at that moment (the job the printer already
// has, which can't be called back) is what comes out, in the files, in the
// closing message and in the print record; no job is handed over after it.
//
// The jobs of a run are printed by the program itself, not by the page's
// window.print(), so WebDriver can drive the whole run.
//
// node print_batch.mjs --program PATH [--cancel]
import { execFileSync } from 'node:child_process'
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync } from 'node:fs'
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
import { PT_PER_MM, field, makeWorkbook, pdfPages, writeTemplates } from '../../frontend/e2e/print-lib.mjs'

const { values: opt } = parseArgs({ options: { program: { type: 'string' }, cancel: { type: 'boolean' } } })
const work = scratchFolder('cp-print-batch-')
const COUNT = 450

// Texts checked on paper are ASCII (see print_pdf.mjs).
const template = {
  id: '1765800000000000001', name: 'Award', paperWidth: 297, paperHeight: 210, background: '', updatedAt: 1765800000,
  fields: [field('f-name', 'Name', { x: 40, y: 80, fontSize: 24 }), field('f-event', 'Event', { x: 40, y: 110 })],
}
const rows = Array.from({ length: COUNT }, (_, i) => [`Runner${i + 1}`, `Event${(i % 7) + 1}`])

function pdfInfoPages(file) {
  try {
    return Number(/Pages:\s+(\d+)/.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))[1])
  } catch {
    return 0
  }
}

async function main() {
  const program = path.join(work, 'certificate-printer')
  copyFileSync(opt.program, program)
  chmodSync(program, 0o755)
  mkdirSync(path.join(work, 'data'))
  writeTemplates(path.join(work, 'data'), [template])
  const workbook = makeWorkbook(path.join(work, 'roster.xlsx'), ['Name', 'Event'], rows)

  const env = await startDisplay(260, 300)

  const { wd, sessionId: sid, run, click, present } = await startSession(env, program)
  try {
    const [mainWindow] = await until('the window', () => visibleWindows(env, '--name', TITLE).length && visibleWindows(env, '--name', TITLE), 60000)
    await until('the login screen', () => present('.offline-btn'))
    await click('.offline-btn')
    await until('the main frame', () => present('.nav-item'))
    await run('[...document.querySelectorAll(".nav-item")].find((e) => e.textContent.includes("打印")).click()')
    await until('the print page', () => present('.paper'))
    await click('.import-btn')
    await answerFileDialog(env, mainWindow, workbook)
    await until('the import', () => present('.info'), 60000)
    await click('.settings-btn')
    await until('the settings', () => present('.settings-panel'))
    await run('document.querySelectorAll(".settings-panel input")[1].click()')

    if (opt.cancel) await cancelAfterTheFirstJob(run, click)
    else await printAll(run, click, present)
  } finally {
    await wd('DELETE', `/session/${sid}`).catch(() => undefined)
  }
}

async function printAll(run, click, present) {
  const started = Date.now()
  await click('.print-btn')
  const info = await until('the run to end', () => run('return document.querySelector(".info")?.textContent.startsWith("已发送") && document.querySelector(".info").textContent'), 300000)
  console.log(`run of ${COUNT} certificates: ${((Date.now() - started) / 1000).toFixed(1)} s`)
  check(info === `已发送 ${COUNT} 张证书到打印机`, 'the page says how many were sent', info)
  check(!(await present('.preflight')), 'nothing for the check before printing to report')

  const files = [1, 2, 3].map((n) => path.join(work, `printed-${n}.pdf`))
  const log = readFileSync(path.join(work, 'printed-jobs.log'), 'utf8')
  check(log === 'printed-1.pdf\tdialog\nprinted-2.pdf\tno dialog\nprinted-3.pdf\tno dialog\n',
    'three jobs, only the first through the print dialog', JSON.stringify(log))
  check(!existsSync(path.join(work, 'printed-4.pdf')), 'no fourth job')
  const counts = files.map(pdfInfoPages)
  check(JSON.stringify(counts) === '[200,200,50]', 'jobs of 200, 200 and 50 sheets', JSON.stringify(counts))
  checkSheets(files.flatMap((f) => pdfPages(f)), COUNT)
}

async function cancelAfterTheFirstJob(run, click) {
  await click('.print-btn')
  const progress = 'document.querySelector(".progress-text")?.textContent ?? ""'
  await until('the first job out', () => run(`return /已发送 200 \\//.test(${progress})`), 300000)
  // Pressed and read in one go, once the page has drawn the press.
  const said = await run(`document.querySelector(".cancel-btn").click()
    return new Promise((r) => setTimeout(() => r(${progress}), 0))`)
  console.log(`said on cancelling: ${said}`)
  const m = /^正在打印，已发送 (\d+) \/ 450 张，正在取消(?:：第 (\d+)–(\d+) 张已交给打印机，还会打印出来 (\d+) 张)?$/.exec(said)
  check(Boolean(m), 'the cancel says how many sheets the printer already has', said)
  if (!m) return
  const sent = Number(m[1])
  const coming = m[4] ? Number(m[4]) : 0
  check(!m[4] || (Number(m[2]) === sent + 1 && Number(m[3]) === sent + coming), 'the sheets still coming follow those sent', said)
  const expected = sent + coming
  const info = await until('the run to end', () => run('return document.querySelector(".info")?.textContent.startsWith("已取消打印") && document.querySelector(".info").textContent'), 300000)
  check(info === `已取消打印，已发送 ${expected} 张证书到打印机`, 'the closing message counts what the cancel said would come out', info)

  const jobs = expected / 200
  check(Number.isInteger(jobs) && jobs >= 1 && jobs < 3, 'whole jobs of 200 went out, not the whole run', String(expected))
  const log = readFileSync(path.join(work, 'printed-jobs.log'), 'utf8')
  check(log.trim().split('\n').length === jobs, `${jobs} job(s) handed to the printer`, JSON.stringify(log))
  check(!existsSync(path.join(work, `printed-${jobs + 1}.pdf`)), 'no job after the cancel')
  const files = Array.from({ length: jobs }, (_, i) => path.join(work, `printed-${i + 1}.pdf`))
  checkSheets(files.flatMap((f) => pdfPages(f)), expected)

  const [record] = JSON.parse(readFileSync(path.join(work, 'data', 'print-records.json'), 'utf8'))
  check(record.result === 'cancelled' && record.count === expected, 'the print record counts the sheets that came out', JSON.stringify(record))
  check(record.records === `1-${expected}` && record.remaining === `${expected + 1}-${COUNT}`,
    'the print record names the records that came out and those that did not', JSON.stringify(record))
}

// Record i on sheet i, numbered i / COUNT across the run, on the template's paper.
function checkSheets(sheets, expected) {
  check(sheets.length === expected, `${expected} sheets in all`, String(sheets.length))
  const wrong = []
  sheets.forEach((sheet, i) => {
    const size = Math.abs(sheet.width - 297 * PT_PER_MM) < 1 && Math.abs(sheet.height - 210 * PT_PER_MM) < 1
    const name = sheet.words.some((w) => w.text === `Runner${i + 1}`)
    const number = new RegExp(`(^| )${i + 1} / ${COUNT}$`).test(sheet.text)
    if (!size || !name || !number) wrong.push(`sheet ${i + 1}: ${sheet.width}×${sheet.height} pt, "${sheet.text}"`)
  })
  check(wrong.length === 0, `every sheet 297 × 210 mm, record i on sheet i, numbered i / ${COUNT}`, wrong.slice(0, 3).join('; '))
}

await runTest(main, work, { keepWork: Boolean(process.env.CP_KEEP_WORK) })
