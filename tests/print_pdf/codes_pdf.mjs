// The real program exports records with a QR code and a Code 128 barcode each
// to a PDF (a build with automation, under a private Xvfb); every page is
// rendered with poppler's pdftoppm and read back with zbarimg: each page gives
// exactly its own record's two codes, nothing more and nothing else.
//
// node codes_pdf.mjs --program PATH [--records N]
import { execFileSync } from 'node:child_process'
import { chmodSync, copyFileSync, mkdirSync, readdirSync } from 'node:fs'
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
import { field, makeWorkbook, writeTemplates } from '../../frontend/e2e/print-lib.mjs'

const { values: opt } = parseArgs({
  options: {
    program: { type: 'string' },
    records: { type: 'string', default: '50' },
  },
})
const count = Number(opt.records)
const work = scratchFolder('cp-codes-pdf-')

const VERIFY = 'https://results.example.org/verify/'
const template = {
  id: '1765800000000000026',
  name: 'Codes',
  paperWidth: 210,
  paperHeight: 148,
  background: '',
  updatedAt: 1765800000,
  fields: [
    field('f-name', 'Name', { x: 20, y: 20, fontSize: 20 }),
    field('f-qr', 'QR', { kind: 'qrcode', content: `${VERIFY}{Bib}?n={Name}`, x: 20, y: 50, width: 30, ecLevel: 'M' }),
    field('f-bar', 'Bar', { kind: 'barcode', content: '{Bib}', x: 90, y: 60, width: 70, height: 18, showText: true }),
  ],
}
const rows = Array.from({ length: count }, (_, k) => [`B${String(k + 1).padStart(4, '0')}`, `Runner${k + 1}`])
const want = rows.map(([bib, name]) => [`QR-Code:${VERIFY}${bib}?n=${name}`, `CODE-128:${bib}`].sort())

/** The symbols zbarimg reads on each page of `file`, one sorted list per page. */
function decodePages(file, dir) {
  execFileSync('pdftoppm', ['-r', '200', '-gray', '-png', file, path.join(dir, 'page')])
  const pages = readdirSync(dir)
    .filter((n) => n.startsWith('page') && n.endsWith('.png'))
    .sort()
  return pages.map((n) => {
    let out = ''
    try {
      out = execFileSync('zbarimg', ['--quiet', path.join(dir, n)], { encoding: 'utf8' })
    } catch (e) {
      // zbarimg exits 4 when it finds nothing; the empty list says so.
      out = e.stdout ?? ''
    }
    return out
      .split('\n')
      .filter(Boolean)
      .sort()
  })
}

async function main() {
  const program = path.join(work, 'certificate-printer')
  copyFileSync(opt.program, program)
  chmodSync(program, 0o755)
  mkdirSync(path.join(work, 'data'))
  writeTemplates(path.join(work, 'data'), [template])
  const workbook = makeWorkbook(path.join(work, 'roster.xlsx'), ['Bib', 'Name'], rows)
  const out = path.join(work, 'out')
  mkdirSync(out)
  const target = path.join(out, 'codes.pdf')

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
    check(await present('.paper .p-code svg path'), 'the preview draws the codes')
    await click('.pdf-btn')
    await answerFileDialog(env, mainWindow, target, 'ctrl+a')
    const info = await until('the export to end', () =>
      run('const t = document.querySelector(".info")?.textContent ?? ""; return t.startsWith("已导出") && t'), 240000)
    check(info === `已导出 ${count} 张证书到 codes.pdf`, 'the page says what was exported', info)
  } finally {
    await wd('DELETE', `/session/${sid}`).catch(() => undefined)
  }

  // Vector codes: no picture on any page.
  const images = execFileSync('pdfimages', ['-list', target], { encoding: 'utf8' }).split('\n').slice(2).filter(Boolean)
  check(images.length === 0, 'the codes are drawn, not pictures', images.join('\n'))
  const render = path.join(work, 'render')
  mkdirSync(render)
  const got = decodePages(target, render)
  check(got.length === count, `${count} pages rendered`, String(got.length))
  got.forEach((symbols, i) =>
    check(JSON.stringify(symbols) === JSON.stringify(want[i]), `page ${i + 1} reads ${want[i].join(' and ')}`,
      JSON.stringify(symbols)),
  )
}

await runTest(main, work, { keepWork: Boolean(process.env.CP_KEEP_WORK) })
