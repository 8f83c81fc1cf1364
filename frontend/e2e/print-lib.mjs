// Helpers of the print page's browser tests and benchmark: workbook fixtures,
// a template store, the way to the print page, and reading a PDF's pages.
import { execFileSync } from 'node:child_process'
import { writeFileSync } from 'node:fs'
import { rm } from 'node:fs/promises'
import path from 'node:path'
import { freshDataDir, launchBrowser, startServer } from './lib.mjs'

export const PT_PER_MM = 72 / 25.4

/** Writes an .xlsx with one sheet: `headers`, then `rows` (python3-openpyxl). */
export function makeWorkbook(file, headers, rows) {
  const script = `
import json, sys
from openpyxl import Workbook
data = json.load(sys.stdin)
wb = Workbook(write_only=True)
ws = wb.create_sheet('名单')
ws.append(data['headers'])
for r in data['rows']:
    ws.append(r)
wb.save(sys.argv[1])
`
  // Debian's interpreter carries python3-openpyxl; a python3 earlier on PATH may not.
  execFileSync('/usr/bin/python3', ['-c', script, file], { input: JSON.stringify({ headers, rows }) })
  return file
}

export function field(id, name, over = {}) {
  return {
    id,
    name,
    content: '',
    x: 20,
    y: 20,
    fontSize: 16,
    bold: false,
    color: '#000000',
    align: 'left',
    width: 0,
    fontFamily: '',
    ...over,
  }
}

/** The store file of a data directory, with `templates` in it. */
export function writeTemplates(dataDir, templates) {
  writeFileSync(path.join(dataDir, 'templates.json'), JSON.stringify(templates, null, 2))
}

/**
 * A script for the page: from now on every question after a print job
 * ("这 N 张打印正常吗？") is answered 全部正常 as soon as it shows, as an
 * operator whose sheets all came out right would.
 */
export const ANSWER_SHEETS_ALL_GOOD = `new MutationObserver(() => {
  const b = document.querySelector('.confirm-sheets .all-good-btn')
  if (b && !b.disabled) b.click()
}).observe(document.body, { childList: true, subtree: true })`

/**
 * From the login screen to the print page, offline. Questions after print
 * jobs are answered 全部正常 unless `answerSheets` is false.
 */
export async function openPrintPage(page, url, { answerSheets = true } = {}) {
  await page.goto(url)
  await page.click('.offline-btn')
  await page.click('.nav-item:has-text("打印")')
  await page.waitForSelector('.print-page')
  if (answerSheets) await page.evaluate(ANSWER_SHEETS_ALL_GOOD)
}

/**
 * Pages of a PDF as poppler's pdftotext -bbox sees them: sizes in points and
 * the words with their boxes.
 */
export function pdfPages(file) {
  const xhtml = execFileSync('pdftotext', ['-bbox', file, '-'], { encoding: 'utf8' })
  const pages = []
  for (const m of xhtml.matchAll(/<page width="([\d.]+)" height="([\d.]+)">([\s\S]*?)<\/page>/g)) {
    const words = [
      ...m[3].matchAll(/<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)<\/word>/g),
    ].map((w) => ({ xMin: +w[1], yMin: +w[2], xMax: +w[3], yMax: +w[4], text: unescapeXml(w[5]) }))
    pages.push({ width: +m[1], height: +m[2], words, text: words.map((w) => w.text).join(' ') })
  }
  return pages
}

function unescapeXml(s) {
  return s
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'")
    .replace(/&amp;/g, '&')
}

/**
 * Where a field's text should be on the sheet, in points: its left edge, and
 * the band its first line's glyphs must cover (the line box starts at y).
 */
export function expectedBox(f) {
  return { x: f.x * PT_PER_MM, top: f.y * PT_PER_MM, size: f.fontSize }
}

/** Asserts that `word` sits where the field `f` puts its text; returns a message or null. */
export function misplacement(word, f) {
  const e = expectedBox(f)
  if (!word) return `no text for ${f.name}`
  if (Math.abs(word.xMin - e.x) > 1) return `${f.name}: left ${word.xMin.toFixed(2)}pt, want ${e.x.toFixed(2)}pt`
  // pdftotext boxes run from the font's ascent to its descent, so they are taller
  // than the type size; the line box from y down one type size must lie inside.
  const mid = (word.yMin + word.yMax) / 2
  if (Math.abs(mid - (e.top + e.size * 0.6)) > e.size * 0.5) {
    return `${f.name}: middle ${mid.toFixed(2)}pt, want near ${(e.top + e.size * 0.6).toFixed(2)}pt`
  }
  return null
}

/**
 * A bridge server on a data directory that `prepare(dir)` fills first, and a
 * browser; close() ends both and removes the directory.
 */
export async function startBridge(prepare = () => undefined) {
  const dataDir = await freshDataDir('cp-print-')
  let server
  let browser
  try {
    await prepare(dataDir)
    server = await startServer({ dataDir })
    browser = await launchBrowser()
  } catch (e) {
    await server?.stop()
    await rm(dataDir, { recursive: true, force: true })
    throw e
  }
  return {
    url: server.url,
    server,
    dataDir,
    newPage: () => browser.context.newPage(),
    queueDialog: (file) => server.queueDialog({ path: file }),
    prints: () => server.prints(),
    /** Answers the next print job of a batch: 'printed', 'cancelled', or {result: 'failed', error}. */
    answerPrint: (answer = 'printed') => server.answerPrint(answer),
    printJobs: () => server.printJobs(),
    waitForPrintJobs: (n, timeoutMs) => server.waitForPrintJobs(n, timeoutMs),
    async close() {
      await browser.close()
      await server.stop()
      await rm(dataDir, { recursive: true, force: true })
    },
  }
}

/** The PDF Chromium makes of a print job's document (at its page-size rule), as pdfPages reads it. */
export async function printJobPdf(newPage, job, file) {
  const page = await newPage()
  try {
    await page.setContent(job.document)
    await page.pdf({ path: file, preferCSSPageSize: true, printBackground: true })
  } finally {
    await page.close()
  }
  return pdfPages(file)
}
