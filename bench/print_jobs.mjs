// Benchmark of printing in the real program: a test build (automation and
// print to file) under a private Xvfb, driven by WebKitWebDriver, prints the
// whole of a workbook of N records to files. For each N: the time from
// pressing 打印 to the first finished file and to the last, the longest gap
// of the page's event loop meanwhile (a 10 ms timer in the page: how long a
// click would have waited; the same watch over 5 s of an idle page is its
// reference), and the peak resident memory of each web process
// of the program (the page's and, when there is one, the print view's). The
// smallest N is the reference the others are compared with.
//
// A build that prints the whole range as one job (the page's print area
// holding every certificate) writes printed.pdf; one that prints in jobs
// writes printed-1.pdf, printed-2.pdf ... and printed-jobs.log. Both are
// measured the same way, so the same script gives figures before and after.
//
//   node bench/print_jobs.mjs --program build-test/app/certificate-printer [--rows 2000,5000,20000]
import { execFileSync } from 'node:child_process'
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs'
import path from 'node:path'
import { parseArgs } from 'node:util'
import {
  TITLE,
  answerFileDialog,
  children,
  scratchFolder,
  sleep,
  startDisplay,
  startSession,
  until,
  visibleWindows,
  xdo,
} from '../tests/smoke/harness.mjs'
import { field, makeWorkbook, writeTemplates } from '../frontend/e2e/print-lib.mjs'

const { values: opt } = parseArgs({
  options: { program: { type: 'string' }, rows: { type: 'string', default: '2000,5000,20000' } },
})
const SIZES = opt.rows.split(',').map(Number)
const work = scratchFolder('cp-print-bench-')

const template = {
  id: '1765800000000000001',
  name: 'Award',
  paperWidth: 297,
  paperHeight: 210,
  background: '',
  updatedAt: 1765800000,
  fields: [
    field('f1', 'Name', { x: 40, y: 80, fontSize: 28, bold: true }),
    field('f2', 'School', { x: 40, y: 100 }),
    field('f3', 'Event', { x: 40, y: 115 }),
    field('f4', 'Result', { x: 150, y: 115 }),
    field('f5', 'Rank', { x: 40, y: 130 }),
    field('f6', 'Group', { x: 150, y: 130 }),
    field('f7', 'Date', { x: 200, y: 180 }),
  ],
}
const headers = ['No', 'Name', 'School', 'Event', 'Result', 'Rank', 'Group', 'Date']
const table = (n) =>
  Array.from({ length: n }, (_, i) => [
    String(i + 1),
    `Runner ${i + 1}`,
    `School ${(i % 40) + 1}`,
    '100 m',
    `${(11 + (i % 300) / 100).toFixed(2)} s`,
    `${(i % 8) + 1}`,
    i % 2 ? 'A' : 'B',
    '2026-12-20',
  ])

function complete(file) {
  if (!existsSync(file) || statSync(file).size === 0) return false
  try {
    execFileSync('pdfinfo', [file], { stdio: 'ignore' })
    return true
  } catch {
    return false
  }
}

// The program's web processes: WebKitWebProcess children of its process tree.
function webProcesses(root) {
  const kids = (pid) => {
    try {
      return readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number)
    } catch {
      return []
    }
  }
  const out = []
  const walk = (pid) => {
    for (const k of kids(pid)) {
      try {
        if (readFileSync(`/proc/${k}/comm`, 'utf8').startsWith('WebKitWebProces')) out.push(k)
      } catch {
        continue
      }
      walk(k)
    }
  }
  walk(root)
  return out
}

const peakMiB = (pid) => {
  try {
    const m = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))
    return m ? Number(m[1]) / 1024 : NaN
  } catch {
    return NaN
  }
}

async function measure(env, n) {
  const dir = path.join(work, `run-${n}`)
  mkdirSync(path.join(dir, 'data'), { recursive: true })
  const program = path.join(dir, 'certificate-printer')
  copyFileSync(opt.program, program)
  chmodSync(program, 0o755)
  writeTemplates(path.join(dir, 'data'), [template])
  const workbook = makeWorkbook(path.join(dir, 'roster.xlsx'), headers, table(n))

  const { wd, sessionId: sid, run, present } = await startSession(env, program)
  const result = { n }
  try {
    const [mainWindow] = await until('the window', () => visibleWindows(env, '--name', TITLE).length && visibleWindows(env, '--name', TITLE))
    const programPid = Number(xdo(env, 'getwindowpid', mainWindow))
    await until('the login screen', () => present('.offline-btn'))
    await run('document.querySelector(".offline-btn").click()')
    await until('the main frame', () => present('.nav-item'))
    await run('[...document.querySelectorAll(".nav-item")].find((e) => e.textContent.includes("打印")).click()')
    await until('the print page', () => present('.paper'))
    const probe = `window.__gap = 0; let last = performance.now(); clearInterval(window.__probe)
      window.__probe = setInterval(() => { const t = performance.now(); window.__gap = Math.max(window.__gap, t - last); last = t }, 10)`
    // Reference: the same watch over an idle page (the machine's own hiccups).
    await run(probe)
    await sleep(5000)
    result.idleGap = await run('return window.__gap')
    await run('document.querySelector(".import-btn").click()')
    await answerFileDialog(env, mainWindow, workbook)
    // From the dialog's close: the reply, the table and the first preview.
    await run(probe)
    const i0 = Date.now()
    await until('the import', () => present('.info'), 600000)
    result.imported = (Date.now() - i0) / 1000
    await sleep(300)
    result.importGap = await run('return window.__gap')
    await run('document.querySelector(".settings-btn").click()')
    await run('document.querySelectorAll(".settings-panel input")[1].click()')
    await sleep(500)
    await run(probe)

    const inJobs = (await present('.record-input')) === true
    const first = path.join(dir, inJobs ? 'printed-1.pdf' : 'printed.pdf')
    const t0 = Date.now()
    await run('document.querySelector(".print-btn").click()')
    await until('the first file', () => complete(first), 3600000)
    result.first = (Date.now() - t0) / 1000
    if (inJobs) {
      await until('the run to end', () => run('return document.querySelector(".info")?.textContent.startsWith("已发送")'), 3600000)
    }
    result.all = (Date.now() - t0) / 1000
    result.files = readdirSync(dir).filter((f) => /^printed(-\d+)?\.pdf$/.test(f)).length
    result.gap = await run('return window.__gap')
    const procs = webProcesses(programPid)
    result.peaks = procs.map(peakMiB).sort((a, b) => b - a)
  } finally {
    await wd('DELETE', `/session/${sid}`).catch(() => undefined)
    await sleep(500)
    for (const c of children.splice(children.length - 1)) c.kill('SIGTERM') // the WebDriver server
    rmSync(dir, { recursive: true, force: true })
  }
  return result
}

try {
  const env = await startDisplay(320, 360)
  const results = []
  for (const n of SIZES) {
    const r = await measure(env, n)
    results.push(r)
    console.error(`${n}: ${JSON.stringify(r)}`)
  }
  const ref = results[0]
  const col = (v) => String(v).padStart(12)
  const line = (label, f) => console.log(label.padEnd(34) + results.map((r) => col(f(r))).join(''))
  console.log(`real program printing to files, ${template.fields.length} fields, ${path.basename(opt.program)}`)
  line('certificates', (r) => r.n)
  line('idle page: longest event-loop gap, ms', (r) => r.idleGap.toFixed(0))
  line('import: dialog closed to table, s', (r) => r.imported.toFixed(1))
  line('  longest event-loop gap, ms', (r) => r.importGap.toFixed(0))
  line('files', (r) => r.files)
  line('print: first file done, s', (r) => r.first.toFixed(1))
  line('whole run, s', (r) => r.all.toFixed(1))
  line(`  × the ${ref.n} run`, (r) => (r.all / ref.all).toFixed(1))
  line('  longest event-loop gap, ms', (r) => r.gap.toFixed(0))
  line('web processes: peak RSS, MiB', (r) => r.peaks.map((p) => p.toFixed(0)).join(' + '))
} finally {
  for (const c of children.reverse()) c.kill('SIGTERM')
  rmSync(work, { recursive: true, force: true })
}
