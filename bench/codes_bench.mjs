// Benchmark of certificates that carry a QR code and a photo, in the real
// program (a test build printing to files, under a private Xvfb): the same
// workbook of N records printed whole twice in one run of this script, once
// with a template of text only and once with the same text plus a QR code
// and a photo per record (a folder of N small photos named by bib number,
// made here). Prints both runs' times and their ratio (the goal: at most
// 1.5), and how long the preview takes to show the next record with its QR
// code (the goal: under 30 ms), median and worst of 30 steps.
//
//   node bench/codes_bench.mjs --program build-test/app/certificate-printer [--rows 20000]
import { execFileSync } from 'node:child_process'
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { crc32, deflateSync } from 'node:zlib'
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
} from '../tests/smoke/harness.mjs'
import { field, makeWorkbook, writeTemplates } from '../frontend/e2e/print-lib.mjs'

const { values: opt } = parseArgs({
  options: { program: { type: 'string' }, rows: { type: 'string', default: '20000' } },
})
const N = Number(opt.rows)
const work = scratchFolder('cp-codes-bench-')

const textFields = [
  field('f1', 'Name', { x: 40, y: 80, fontSize: 28, bold: true }),
  field('f2', 'School', { x: 40, y: 100 }),
  field('f3', 'Event', { x: 40, y: 115 }),
  field('f4', 'Result', { x: 150, y: 115 }),
  field('f5', 'Date', { x: 200, y: 180 }),
]
const base = { id: '1765800000000000001', name: 'Award', paperWidth: 297, paperHeight: 210, background: '', updatedAt: 1765800000 }
const TEXT = { ...base, fields: textFields }
const CODES = {
  ...base,
  fields: [
    ...textFields,
    field('q', 'QR', { kind: 'qrcode', content: 'https://results.example.org/verify/{Bib}', x: 240, y: 20, width: 30 }),
    field('p', 'Photo', { kind: 'picture', content: '{Bib}.png', x: 20, y: 20, width: 25, height: 35 }),
  ],
}
const headers = ['Bib', 'Name', 'School', 'Event', 'Result', 'Date']
const bib = (i) => `B${String(i + 1).padStart(5, '0')}`
const table = (n) =>
  Array.from({ length: n }, (_, i) => [bib(i), `Runner ${i + 1}`, `School ${(i % 40) + 1}`, '100 m', '12.34 s', '2026-12-20'])

// A small photo: 60 × 84 pixels of two colours, different for each record.
function png(seed) {
  const [w, h] = [60, 84]
  const chunk = (type, data) => {
    const length = Buffer.alloc(4)
    length.writeUInt32BE(data.length)
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data])
    const sum = Buffer.alloc(4)
    sum.writeUInt32BE(crc32(body) >>> 0)
    return Buffer.concat([length, body, sum])
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(w, 0)
  header.writeUInt32BE(h, 4)
  header.set([8, 2, 0, 0, 0], 8)
  const rows = []
  for (let y = 0; y < h; y++) {
    const row = Buffer.alloc(1 + w * 3)
    for (let x = 0; x < w; x++) row.set(y < h / 2 ? [seed % 256, 120, 200] : [230, (seed * 7) % 256, 90], 1 + x * 3)
    rows.push(row)
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

function complete(file) {
  if (!existsSync(file) || statSync(file).size === 0) return false
  try {
    execFileSync('pdfinfo', [file], { stdio: 'ignore' })
    return true
  } catch {
    return false
  }
}

async function measure(env, label, template, photos) {
  const dir = path.join(work, label)
  mkdirSync(path.join(dir, 'data'), { recursive: true })
  const program = path.join(dir, 'certificate-printer')
  copyFileSync(opt.program, program)
  chmodSync(program, 0o755)
  writeTemplates(path.join(dir, 'data'), [template])
  const workbook = makeWorkbook(path.join(dir, 'roster.xlsx'), headers, table(N))
  const { wd, sessionId: sid, run, present } = await startSession(env, program)
  const result = { label }
  try {
    const [mainWindow] = await until('the window', () => visibleWindows(env, '--name', TITLE).length && visibleWindows(env, '--name', TITLE))
    await until('the login screen', () => present('.offline-btn'))
    await run('document.querySelector(".offline-btn").click()')
    await until('the main frame', () => present('.nav-item'))
    await run('[...document.querySelectorAll(".nav-item")].find((e) => e.textContent.includes("打印")).click()')
    await until('the print page', () => present('.paper'))
    await run('document.querySelector(".import-btn").click()')
    await answerFileDialog(env, mainWindow, workbook)
    await until('the import', () => present('.info'), 600000)
    if (photos) {
      await run('document.querySelector(".picture-folder-btn").click()')
      await answerFileDialog(env, mainWindow, path.join(photos, `${bib(0)}.png`))
      await until('the photo folder', () => run('return document.querySelector(".picture-folder-path").textContent.startsWith("/")'))
      // The next record in the preview, 30 times: from the click to the frame after Vue drew it.
      const steps = []
      for (let k = 0; k < 30; k++) {
        await run(`window.__dt = null; const t0 = performance.now()
          document.querySelectorAll(".nav-btn")[1].click()
          requestAnimationFrame(() => setTimeout(() => { window.__dt = performance.now() - t0 }))`)
        steps.push(await until('the preview', () => run('return window.__dt')))
        check(await present('.paper .p-code svg'), 'the preview shows a QR code')
      }
      steps.sort((a, b) => a - b)
      result.preview = { median: steps[15], worst: steps[29] }
    }
    const t0 = Date.now()
    await run('document.querySelector(".print-btn").click()')
    // The check before printing may list findings; this run has none expected.
    await until('the run to end', () => run('return document.querySelector(".info")?.textContent.startsWith("已发送")'), 3600000)
    result.all = (Date.now() - t0) / 1000
    result.files = readdirSync(dir).filter((f) => /^printed(-\d+)?\.pdf$/.test(f)).filter((f) => complete(path.join(dir, f))).length
    result.error = await run('return document.querySelector(".error")?.textContent ?? ""')
  } finally {
    await wd('DELETE', `/session/${sid}`).catch(() => undefined)
    await sleep(500)
    for (const c of children.splice(children.length - 1)) c.kill('SIGTERM')
    rmSync(dir, { recursive: true, force: true })
  }
  return result
}

function check(ok, what) {
  if (!ok) throw new Error(`not so: ${what}`)
}

try {
  const photos = path.join(work, 'photos')
  mkdirSync(photos)
  for (let i = 0; i < N; i++) writeFileSync(path.join(photos, `${bib(i)}.png`), png(i))
  const env = await startDisplay(320, 360)
  const text = await measure(env, 'text', TEXT, null)
  console.error(JSON.stringify(text))
  const codes = await measure(env, 'codes', CODES, photos)
  console.error(JSON.stringify(codes))
  console.log(`real program printing ${N} certificates to files, ${path.basename(opt.program)}`)
  console.log(`text only (${TEXT.fields.length} fields):          ${text.all.toFixed(1)} s, ${text.files} files`)
  console.log(`with a QR code and a photo each:  ${codes.all.toFixed(1)} s, ${codes.files} files`)
  console.log(`  × the text-only run:            ${(codes.all / text.all).toFixed(2)} (goal ≤ 1.5)`)
  console.log(`preview, next record with its QR code: median ${codes.preview.median.toFixed(1)} ms, worst ${codes.preview.worst.toFixed(1)} ms (goal < 30)`)
  if (text.error || codes.error) console.log(`page errors: ${text.error} ${codes.error}`)
} finally {
  for (const c of children.reverse()) c.kill('SIGTERM')
  rmSync(work, { recursive: true, force: true })
}
