// The real program under a private Xvfb (a build with automation and print
// to file) prints with the calibration profile of the printer it prints to:
// the test's print destination is named as a printer ("Stock Printer", what a
// print dialog would give), and print-settings.json holds a profile for it.
//
// 1. A first run, before the printer has a profile: the printer is asked for
//    in the dialog and remembered for the template; the sheets are the
//    reference.
// 2. The profile is added; the next run of the template goes to the
//    remembered printer without a dialog, and every word on the sheets lies
//    where the profile's offset and scale put the reference's, to 0.05 mm;
//    the print record names the profile.
// 3. The calibration sheet printed with that profile: its verniers, read
//    from the marks' positions (rendered with poppler) with the sheet folded
//    as the operator folds it, give the shift at the paper's middle lines,
//    and its 100 mm lines measure 100 mm stretched by the profile's scale.
//
// node calibration_pdf.mjs --program PATH
import { execFileSync } from 'node:child_process'
import { chmodSync, copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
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
import { PT_PER_MM, field, makeWorkbook, pdfPages, writeTemplates, ANSWER_SHEETS_ALL_GOOD } from '../../frontend/e2e/print-lib.mjs'

const { values: opt } = parseArgs({ options: { program: { type: 'string' } } })
const work = scratchFolder('cp-calibration-pdf-')
const PRINTER = 'Stock Printer'
const PROFILE = { printer: PRINTER, offsetX: 1.5, offsetY: -1, scaleX: 100.5, scaleY: 99.6 }
const TOLERANCE_MM = 0.05

// Texts checked on paper are ASCII (see print_pdf.mjs); three fields of two
// sizes, far apart, so that both the shift and the stretch show.
const template = {
  id: '1765800000000000007', name: 'Award', paperWidth: 210, paperHeight: 297, background: '', updatedAt: 1765800000,
  fields: [
    field('f-name', 'Name', { x: 30, y: 40, fontSize: 20 }),
    field('f-event', 'Event', { x: 150, y: 250, fontSize: 12 }),
    field('f-rank', 'Rank', { x: 90, y: 150, fontSize: 40 }),
  ],
}
const rows = [['Runner1', 'Relay1', 'Gold1'], ['Runner2', 'Relay2', 'Silver2']]

const settingsFile = () => path.join(work, 'data', 'print-settings.json')
const printed = () => path.join(work, 'printed-1.pdf')

/** Keeps the job's file under another name: the next job of the test writes printed-1.pdf again. */
function keep(name) {
  const to = path.join(work, name)
  copyFileSync(printed(), to)
  return to
}

// ---- Where the marks of a sheet are: a row or a column of pixels rendered
// at 2400 dpi, and the dark runs along it, in millimetres from the page's edge.
const DPI = 2400
const PX_PER_MM = DPI / 25.4

function darkRuns(pdf, { x, y, w, h }) {
  const args = ['-gray', '-r', String(DPI), '-x', String(Math.round(x * PX_PER_MM)), '-y', String(Math.round(y * PX_PER_MM)),
    '-W', String(Math.max(1, Math.round(w * PX_PER_MM))), '-H', String(Math.max(1, Math.round(h * PX_PER_MM))), '-singlefile', pdf]
  const pgm = execFileSync('pdftoppm', args, { maxBuffer: 64 << 20 })
  // P5 <width> <height> <max>\n<bytes>
  const header = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(pgm.toString('latin1', 0, 64))
  const [width, height] = [Number(header[1]), Number(header[2])]
  const pixels = pgm.subarray(header[0].length)
  const along = width > height ? width : height
  const start = width > height ? x : y
  const runs = []
  let from = -1
  for (let i = 0; i <= along; i++) {
    const dark = i < along && pixels[i] < 128
    if (dark && from < 0) from = i
    if (!dark && from >= 0) {
      runs.push(start + (from + i) / 2 / PX_PER_MM)
      from = -1
    }
  }
  return runs
}

// The same reading as the page's (calibration.ts): the vernier mark that
// meets a main mark, and the main mark it meets, give twice the reading.
function readVernier(main, vernier) {
  let best = null
  vernier.forEach((v, n) => main.forEach((m, i) => {
    const miss = Math.abs(v - m)
    if (!best || miss < best.miss) best = { j: i - 12, n, miss }
  }))
  if (!best || best.miss > 0.15) return null
  return Math.round(((best.j - 0.8 * best.n) / 2) * 10) / 10
}

/** Reads one vernier of the calibration sheet in pdf, the sheet folded along the middle of `axis`. */
function vernierReading(pdf, axis, paper, profile) {
  const [along, across] = axis === 'x' ? [paper.width, paper.height] : [paper.height, paper.width]
  const [oAcross, sAcross] = axis === 'x' ? [profile.offsetY, profile.scaleY / 100] : [profile.offsetX, profile.scaleX / 100]
  const meet = Math.round(across * 0.3)
  // A line across the main marks (past where they meet the vernier's), and one across the vernier's.
  const lineAt = (at) => {
    const printedAt = oAcross + sAcross * at
    const from = along / 2 - 25
    const box = axis === 'x' ? { x: from, y: printedAt, w: 55, h: 0 } : { x: printedAt, y: from, w: 0, h: 55 }
    return darkRuns(pdf, box)
  }
  const main = lineAt(meet + 2)
  // Folded: the other half lies mirrored over this one, its zero mark nearest the crease.
  const vernier = lineAt(meet - 2).map((v) => along - v).sort((a, b) => a - b)
  check(main.length === 25 && vernier.length === 6, `${axis}: 25 main marks and 6 vernier marks`,
    `${main.length} and ${vernier.length}`)
  return readVernier(main, vernier)
}

async function printRun(env, program, workbook) {
  const { wd, sessionId: sid, run, click, present } = await startSession(env, program)
  try {
    const [mainWindow] = await until('the window', () => visibleWindows(env, '--name', TITLE).length && visibleWindows(env, '--name', TITLE), 60000)
    await until('the login screen', () => present('.offline-btn'))
    await click('.offline-btn')
    await until('the main frame', () => present('.nav-item'))
    await run('[...document.querySelectorAll(".nav-item")].find((e) => e.textContent.includes("打印")).click()')
    await until('the print page', () => present('.paper'))
    // After each job the page asks whether its sheets came out right: they did.
    // The second run prints the same records again, which the check before
    // printing points out (they are confirmed): print them anyway.
    await run(ANSWER_SHEETS_ALL_GOOD)
    await run(`new MutationObserver(() => document.querySelector('.print-anyway-btn')?.click())
      .observe(document.body, { childList: true, subtree: true })`)
    await click('.import-btn')
    await answerFileDialog(env, mainWindow, workbook)
    await until('the import', () => present('.info'), 60000)
    await click('.print-btn')
    const info = await until('the run to end', () => run('return document.querySelector(".info")?.textContent.startsWith("已发送") && document.querySelector(".info").textContent'), 120000)
    check(info === '已发送 2 张证书到打印机', 'the page says how many were sent', info)
  } finally {
    await wd('DELETE', `/session/${sid}`).catch(() => undefined)
  }
}

async function printCalibration(env, program) {
  const { wd, sessionId: sid, run, click, present } = await startSession(env, program)
  try {
    await until('the window', () => visibleWindows(env, '--name', TITLE).length, 60000)
    await until('the login screen', () => present('.offline-btn'))
    await click('.offline-btn')
    await until('the main frame', () => present('.nav-item'))
    await run('[...document.querySelectorAll(".nav-item")].find((e) => e.textContent.includes("打印")).click()')
    await until('the print page', () => present('.paper'))
    await click('.settings-btn')
    await until('the settings', () => present('.calibrate-btn'))
    await click('.calibrate-btn')
    const info = await until('the calibration sheet', () => run('return document.querySelector(".info")?.textContent'), 60000)
    check(info === '已发送校准页到打印机', 'the calibration sheet went to the printer', info)
    // The panel now shows the profile of the printer the sheet went to.
    const shown = await run('return [document.querySelector(".profile-select").value, document.querySelector(".scale-x").value]')
    check(JSON.stringify(shown) === JSON.stringify([PRINTER, '100.5']), 'the panel shows the printer\'s profile', JSON.stringify(shown))
  } finally {
    await wd('DELETE', `/session/${sid}`).catch(() => undefined)
  }
}

async function main() {
  const program = path.join(work, 'certificate-printer')
  copyFileSync(opt.program, program)
  chmodSync(program, 0o755)
  mkdirSync(path.join(work, 'data'))
  writeTemplates(path.join(work, 'data'), [template])
  writeFileSync(settingsFile(), JSON.stringify({ offsetX: 0, offsetY: 0 }))
  const workbook = makeWorkbook(path.join(work, 'roster.xlsx'), ['Name', 'Event', 'Rank'], rows)

  const env = { ...(await startDisplay(300, 340)), CP_TEST_PRINTER_NAME: PRINTER }

  // 1. The reference: no profile for the printer yet, so the default one (nothing moved).
  await printRun(env, program, workbook)
  const reference = keep('reference.pdf')
  const remembered = JSON.parse(readFileSync(settingsFile(), 'utf8'))
  check(JSON.stringify(remembered.lastPrinters) === JSON.stringify([{ templateId: template.id, printer: PRINTER }]),
    'the printer is remembered for the template', JSON.stringify(remembered))

  // 2. The printer's profile, added as the settings panel would.
  writeFileSync(settingsFile(), JSON.stringify({ ...remembered, profiles: [PROFILE] }, null, 2))
  await printRun(env, program, workbook)
  const calibrated = keep('calibrated.pdf')
  const log = readFileSync(path.join(work, 'printed-jobs.log'), 'utf8')
  check(log === 'printed-1.pdf\tdialog\nprinted-1.pdf\tno dialog\n',
    'the first run asks for the printer; the next one goes to the one remembered', JSON.stringify(log))

  const [before, after] = [pdfPages(reference), pdfPages(calibrated)]
  check(before.length === 2 && after.length === 2, 'two sheets each', `${before.length}, ${after.length}`)
  const sx = PROFILE.scaleX / 100
  const sy = PROFILE.scaleY / 100
  const wrong = []
  let measured = 0
  before.forEach((sheet, i) => {
    for (const w of sheet.words) {
      const moved = after[i].words.find((v) => v.text === w.text)
      if (!moved) {
        wrong.push(`sheet ${i + 1}: "${w.text}" missing`)
        continue
      }
      const mm = (pt) => pt / PT_PER_MM
      const wantX = PROFILE.offsetX + sx * mm(w.xMin)
      const wantY = PROFILE.offsetY + sy * mm(w.yMin)
      const [dx, dy] = [mm(moved.xMin) - wantX, mm(moved.yMin) - wantY]
      measured++
      if (Math.abs(dx) > TOLERANCE_MM || Math.abs(dy) > TOLERANCE_MM)
        wrong.push(`sheet ${i + 1}: "${w.text}" off by ${dx.toFixed(3)}, ${dy.toFixed(3)} mm`)
    }
  })
  check(measured >= 6 && wrong.length === 0,
    `every word where offset ${PROFILE.offsetX}/${PROFILE.offsetY} mm and scale ${PROFILE.scaleX}/${PROFILE.scaleY} % put it (to ${TOLERANCE_MM} mm)`,
    wrong.slice(0, 4).join('; '))
  const records = JSON.parse(readFileSync(path.join(work, 'data', 'print-records.json'), 'utf8'))
  check(records[0]?.profile === PRINTER && records[1]?.profile === '默认', 'the print record names each run\'s profile',
    JSON.stringify(records.map((r) => r.profile)))

  // 3. The calibration sheet, printed with the printer's profile.
  await printCalibration(env, program)
  const sheet = keep('calibration.pdf')
  const paper = { width: 210, height: 297 }
  for (const axis of ['x', 'y']) {
    const [o, s, along] = axis === 'x' ? [PROFILE.offsetX, sx, paper.width] : [PROFILE.offsetY, sy, paper.height]
    // What the profile did at the middle line, which the fold measures: the
    // reading undoes it, in the scale's own (stretched) millimetres.
    const shift = o + (s - 1) * (along / 2)
    const want = -Math.round((shift / s) * 10) / 10
    const reading = vernierReading(sheet, axis, paper, PROFILE)
    check(reading === want, `${axis}: the vernier reads ${want} mm (the shift there ${shift.toFixed(3)} mm)`, String(reading))
  }
  // The lines: the stops at either end of each, 100 mm apart as laid out.
  const meet = Math.round(paper.height * 0.3) + 16
  const stopsX = darkRuns(sheet, { x: 30, y: PROFILE.offsetY + sy * (meet + 1.5), w: 150, h: 0 })
  const stopsY = darkRuns(sheet, { x: PROFILE.offsetX + sx * (paper.width - 30 - 1.5), y: 30, w: 0, h: 240 })
  check(stopsX.length === 2 && Math.abs(stopsX[1] - stopsX[0] - 100 * sx) < TOLERANCE_MM,
    `the 100 mm line across measures ${(100 * sx).toFixed(2)} mm`, JSON.stringify(stopsX))
  check(stopsY.length === 2 && Math.abs(stopsY[1] - stopsY[0] - 100 * sy) < TOLERANCE_MM,
    `the 100 mm line down measures ${(100 * sy).toFixed(2)} mm`, JSON.stringify(stopsY))
}

await runTest(main, work, { keepWork: Boolean(process.env.CP_KEEP_WORK) })
