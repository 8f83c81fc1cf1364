// How big a print job of a batch should be: the real program (a test build,
// printing to files, under a private Xvfb, driven by WebKitWebDriver) prints
// the same N certificates as jobs of several sizes, through PrintChunk from
// its page, one job after the other as the page does. For each size: the time
// to the first job's file, to the last, and the longest gap of the page's
// event loop meanwhile. The documents have the shape the page gives them
// (seven text fields and a page number a sheet, each style once as a class).
//
//   node bench/print_chunk_sizes.mjs --program build-test/app/certificate-printer [--count 2000] [--sizes 50,100,200,400,800]
import { chmodSync, copyFileSync, mkdirSync, rmSync } from 'node:fs'
import path from 'node:path'
import { parseArgs } from 'node:util'
import { children, scratchFolder, sleep, startDisplay, startSession } from '../tests/smoke/harness.mjs'

const { values: opt } = parseArgs({
  options: {
    program: { type: 'string' },
    count: { type: 'string', default: '2000' },
    sizes: { type: 'string', default: '50,100,200,400,800' },
  },
})
const COUNT = Number(opt.count)
const SIZES = opt.sizes.split(',').map(Number)
const work = scratchFolder('cp-chunk-bench-')
const PRINT_CHUNK = 1634201374

const fieldStyles = [
  'left: 40mm; top: 80mm; font-size: 28pt; color: rgb(0, 0, 0); font-weight: 700; font-family: inherit; text-align: left;',
  ...[
    [40, 100],
    [40, 115],
    [150, 115],
    [40, 130],
    [150, 130],
    [200, 180],
  ].map(
    ([x, y]) =>
      `left: ${x}mm; top: ${y}mm; font-size: 16pt; color: rgb(0, 0, 0); font-weight: 400; font-family: inherit; text-align: left;`,
  ),
]
const rules = `.print-root { display: none; }
@media print { html, body { background: #fff !important; margin: 0 !important; padding: 0 !important; }
  .print-root { display: block !important; }
  .cert-page { page-break-after: always; break-after: page; margin: 0; position: relative; overflow: hidden; }
  .cert-page:last-child { page-break-after: auto; break-after: auto; }
  .cert-field { white-space: pre-wrap; word-break: break-word; position: absolute; }
  .cert-pageno { color: #999; font-size: 9pt; position: absolute; bottom: 8mm; right: 8mm; } }
@page { size: 297mm 210mm; margin: 0; }
.s0 { width: 297mm; height: calc(210mm - 1px); background: #fff; }
${fieldStyles.map((s, i) => `.s${i + 1} { ${s} }`).join('\n')}`

function documentOf(first, end) {
  let sheets = ''
  for (let i = first; i < end; i++) {
    const texts = [`Runner ${i + 1}`, `School ${(i % 40) + 1}`, '100 m', '11.52 s', `${(i % 8) + 1}`, 'A', '2026-12-20']
    sheets +=
      '<div class="cert-page s0">' +
      texts.map((t, f) => `<div class="cert-field s${f + 1}">${t}</div>`).join('') +
      `<div class="cert-pageno">${i + 1} / ${COUNT}</div></div>`
  }
  return `<!doctype html><html><head><meta charset="utf-8"><style>${rules}</style></head><body><div class="print-root">${sheets}</div></body></html>`
}

try {
  const env = await startDisplay(360, 400)
  mkdirSync(path.join(work, 'data'))
  const program = path.join(work, 'certificate-printer')
  copyFileSync(opt.program, program)
  chmodSync(program, 0o755)
  const { wd, sessionId: sid } = await startSession(env, program)
  const runAsync = (script, ...args) => wd('POST', `/session/${sid}/execute/async`, { script, args })
  await sleep(1500)
  // The page's event loop is watched from here on; each measurement resets it.
  await runAsync(`const done = arguments[arguments.length - 1]; window.__gap = 0; let last = performance.now()
    setInterval(() => { const t = performance.now(); window.__gap = Math.max(window.__gap, t - last); last = t }, 10); done()`)
  const send = (chunk) =>
    runAsync(
      `const done = arguments[arguments.length - 1]
       fetch('/__bridge/call', { method: 'POST', body: JSON.stringify({ id: arguments[0], args: [arguments[1]] }) })
         .then((r) => r.text()).then(done, (e) => done(String(e)))`,
      PRINT_CHUNK,
      chunk,
    )
  // The first job of the program starts the print view's web process: not part of any size.
  await send({ document: documentOf(0, 1), paperWidth: 297, paperHeight: 210, showDialog: true })
  const results = []
  for (const size of SIZES) {
    await runAsync('window.__gap = 0; arguments[arguments.length - 1]()')
    const t0 = Date.now()
    let first = 0
    for (let start = 0; start < COUNT; start += size) {
      const reply = await send({
        document: documentOf(start, Math.min(COUNT, start + size)),
        paperWidth: 297,
        paperHeight: 210,
        showDialog: start === 0,
      })
      if (!reply.includes('"printed"')) throw new Error(`job at ${start}: ${reply}`)
      if (start === 0) first = (Date.now() - t0) / 1000
    }
    const all = (Date.now() - t0) / 1000
    const gap = await runAsync('arguments[arguments.length - 1](window.__gap)')
    results.push({ size, jobs: Math.ceil(COUNT / size), first, all, gap })
    console.error(JSON.stringify(results.at(-1)))
  }
  await wd('DELETE', `/session/${sid}`).catch(() => undefined)
  const col = (v) => String(v).padStart(10)
  console.log(`${COUNT} certificates as jobs of each size (real program, printing to files)`)
  console.log('job size'.padEnd(30) + results.map((r) => col(r.size)).join(''))
  console.log('jobs'.padEnd(30) + results.map((r) => col(r.jobs)).join(''))
  console.log('first job done, s'.padEnd(30) + results.map((r) => col(r.first.toFixed(1))).join(''))
  console.log('all done, s'.padEnd(30) + results.map((r) => col(r.all.toFixed(1))).join(''))
  console.log('page: longest gap, ms'.padEnd(30) + results.map((r) => col(r.gap.toFixed(0))).join(''))
} finally {
  for (const c of children.reverse()) c.kill('SIGTERM')
  rmSync(work, { recursive: true, force: true })
}
