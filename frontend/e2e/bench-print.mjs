// Benchmark of the print page with a large workbook, through the bridge server
// and Chromium: import to first preview, one mapping change with the whole
// range in the print area, and one step of the preview. The same steps on a
// 50-row workbook, and the bare ImportExcel call of the 5,000-row one, are the
// references measured in the same run.
//
//   CP_BUILD_DIR=../build-xyz node e2e/bench-print.mjs [rows]
import path from 'node:path'
import { METHOD_IDS } from './lib.mjs'
import { field, makeWorkbook, openPrintPage, startBridge, writeTemplates } from './print-lib.mjs'

const ROWS = Number(process.argv[2] ?? 5000)
const REPEATS = 7

const template = {
  id: '1765800000000000001',
  name: '运动会奖状',
  paperWidth: 297,
  paperHeight: 210,
  background: '',
  updatedAt: 1765800000,
  fields: [
    field('f1', '姓名', { x: 40, y: 80, fontSize: 28, bold: true }),
    field('f2', '学校', { x: 40, y: 100 }),
    field('f3', '项目', { x: 40, y: 115 }),
    field('f4', '成绩', { x: 150, y: 115 }),
    field('f5', '名次', { x: 40, y: 130 }),
    field('f6', '日期', { x: 200, y: 180, content: '2026年12月' }),
  ],
}
const headers = ['序号', '姓名', '学校', '项目', '成绩', '名次', '日期']
const table = (n) =>
  Array.from({ length: n }, (_, i) => [
    String(i + 1),
    `选手${i + 1}`,
    `第${(i % 40) + 1}中学`,
    '100米',
    `${(11 + (i % 300) / 100).toFixed(2)}秒`,
    `第${(i % 8) + 1}名`,
    '',
  ])

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

// Runs in the page: performs `act`, then waits until `done()` holds and a frame
// has been drawn after it.
async function timed(page, act, done) {
  return page.evaluate(
    async ([actSrc, doneSrc]) => {
      const act = new Function(actSrc)
      const done = new Function(`return (${doneSrc})`)
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))
      const t0 = performance.now()
      act()
      while (!done()) {
        if (performance.now() - t0 > 60000) throw new Error(`timed out waiting for ${doneSrc}`)
        await new Promise((r) => requestAnimationFrame(r))
      }
      await frame()
      return performance.now() - t0
    },
    [act, done],
  )
}

async function measure(env, workbook, rows) {
  let page = await env.newPage()
  await openPrintPage(page, env.url)
  await page.waitForSelector('.paper')

  // Reference: the host's import alone, as the page's bridge call receives it.
  const bare = []
  for (let i = 0; i < 3; i++) {
    await env.queueDialog(workbook)
    bare.push(
      await page.evaluate(async (id) => {
        const t0 = performance.now()
        const res = await fetch('/__bridge/call', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ id, args: [] }),
        })
        await res.json()
        return performance.now() - t0
      }, METHOD_IDS.PrintService.ImportExcel),
    )
  }

  // Each import on a fresh print page, so that the information line appearing
  // marks the end of this import.
  const imports = []
  for (let i = 0; i < 3; i++) {
    if (i > 0) {
      await page.close()
      page = await env.newPage()
      await openPrintPage(page, env.url)
      await page.waitForSelector('.paper')
    }
    await env.queueDialog(workbook)
    imports.push(
      await timed(
        page,
        "document.querySelector('.import-btn').click()",
        `document.querySelector('.info') && document.querySelector('.p-field').textContent === '选手1'`,
      ),
    )
  }
  const pages = await page.locator('.print-root .cert-page').count()
  if (pages !== rows) throw new Error(`print area holds ${pages} pages, expected ${rows}`)

  const mappings = []
  for (let i = 0; i < REPEATS; i++) {
    const to = i % 2 === 0 ? '-1' : '1'
    const text = i % 2 === 0 ? '' : `选手${rows}`
    mappings.push(
      await timed(
        page,
        `const s = document.querySelector('.m-select'); s.value = '${to}'; s.dispatchEvent(new Event('change'))`,
        `document.querySelector('.print-root .cert-page:last-child .cert-field').textContent === '${text}'`,
      ),
    )
  }

  const steps = []
  for (let i = 0; i < REPEATS; i++) {
    steps.push(
      await timed(
        page,
        "document.querySelectorAll('.nav-btn')[1].click()",
        `document.querySelector('.meta-total').textContent === '第 ${i + 2} / ${rows} 张'`,
      ),
    )
  }
  await page.close()
  return { bare: median(bare), import: median(imports), mapping: median(mappings), step: median(steps) }
}

const env = await startBridge(async (dir) => {
  writeTemplates(dir, [template])
  makeWorkbook(path.join(dir, 'big.xlsx'), headers, table(ROWS))
  makeWorkbook(path.join(dir, 'small.xlsx'), headers, table(50))
})
try {
  const small = await measure(env, path.join(env.dataDir, 'small.xlsx'), 50)
  const big = await measure(env, path.join(env.dataDir, 'big.xlsx'), ROWS)
  const ms = (v) => `${v.toFixed(1).padStart(8)} ms`
  console.log(`print page, ${template.fields.length} fields, whole range in the print area (median)`)
  console.log(`                                   ${'50 rows'.padStart(11)} ${`${ROWS} rows`.padStart(11)}`)
  console.log(`ImportExcel call alone (reference) ${ms(small.bare)} ${ms(big.bare)}`)
  console.log(`import to first preview            ${ms(small.import)} ${ms(big.import)}`)
  console.log(`change one mapping                 ${ms(small.mapping)} ${ms(big.mapping)}`)
  console.log(`step to the next record            ${ms(small.step)} ${ms(big.step)}`)
} finally {
  await env.close()
}
