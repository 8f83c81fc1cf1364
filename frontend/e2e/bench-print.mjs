// Benchmark of the print page with large workbooks, through the bridge server
// and Chromium. For each size: import to first preview and the longest
// main-thread task meanwhile, then one mapping change, one print option tick,
// one range edit, one step of the preview and one template switch (each with
// its longest task), and a whole print run with every job answered at once
// (the check before printing, building each job's sheets, sending them) with
// its longest task. The same steps on a 50-row workbook, and the bare
// ImportExcel call, are the references measured in the same run.
//
// Long tasks are the browser's own (PerformanceObserver "longtask", tasks of
// 50 ms and more); "< 50" means none.
//
//   CP_BUILD_DIR=../build-xyz node e2e/bench-print.mjs [rows ...]     (default 5000 20000)
import path from 'node:path'
import { METHOD_IDS } from './lib.mjs'
import { field, makeWorkbook, openPrintPage, startBridge, writeTemplates } from './print-lib.mjs'

const SIZES = process.argv.length > 2 ? process.argv.slice(2).map(Number) : [5000, 20000]
const REPEATS = 5

const fields = [
  field('f1', '姓名', { x: 40, y: 80, fontSize: 28, bold: true }),
  field('f2', '学校', { x: 40, y: 100 }),
  field('f3', '项目', { x: 40, y: 115 }),
  field('f4', '成绩', { x: 150, y: 115 }),
  field('f5', '名次', { x: 40, y: 130 }),
  field('f6', '组别', { x: 150, y: 130 }),
  field('f7', '日期', { x: 200, y: 180, content: '2026年12月' }),
]
const template = {
  id: '1765800000000000002',
  name: '运动会奖状',
  paperWidth: 297,
  paperHeight: 210,
  background: '',
  updatedAt: 1765800002,
  fields,
}
const other = { ...template, id: '1765800000000000001', name: '参赛证明', updatedAt: 1765800001 }
const headers = ['序号', '姓名', '学校', '项目', '成绩', '名次', '组别', '日期']
const table = (n) =>
  Array.from({ length: n }, (_, i) => [
    String(i + 1),
    `选手${i + 1}`,
    `第${(i % 40) + 1}中学`,
    '100米',
    `${(11 + (i % 300) / 100).toFixed(2)}秒`,
    `第${(i % 8) + 1}名`,
    i % 2 ? '甲组' : '乙组',
    '2026年12月20日',
  ])

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
const max = (xs) => Math.max(...xs)

// Runs in the page: performs `act`, waits until
// `done()` holds and a frame has been drawn after it; gives the time and the
// longest task seen meanwhile.
async function timed(page, act, done, timeoutMs = 120000) {
  const [t0, ms] = await page.evaluate(
    async ([actSrc, doneSrc, timeoutMs]) => {
      const act = new Function(actSrc)
      const done = new Function(`return (${doneSrc})`)
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))
      const t0 = performance.now()
      act()
      while (!done()) {
        if (performance.now() - t0 > timeoutMs) {
          const said = [...document.querySelectorAll('.error, .info, .preflight')].map((e) => e.textContent)
          throw new Error(`timed out waiting for ${doneSrc}; the page says ${JSON.stringify(said)}`)
        }
        await new Promise((r) => requestAnimationFrame(r))
      }
      await frame()
      return [t0, performance.now() - t0]
    },
    [act, done, timeoutMs],
  )
  // Long-task entries arrive after their task; only those that began meanwhile count.
  await page.waitForTimeout(100)
  const longest = await page.evaluate(
    ([from, to]) =>
      Math.max(0, ...window.__tasks.filter((t) => t.start >= from && t.start <= to).map((t) => t.duration)),
    [t0, t0 + ms],
  )
  return { ms, longest }
}

async function freshPage(env) {
  const page = await env.newPage()
  await page.addInitScript(() => {
    window.__tasks = []
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__tasks.push({ start: e.startTime, duration: e.duration })
    }).observe({ type: 'longtask', buffered: true })
  })
  await openPrintPage(page, env.url)
  await page.waitForSelector('.paper')
  return page
}

async function measure(env, workbook, rows) {
  let page = await freshPage(env)
  const r = {}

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
  r.bare = median(bare)

  // Each import on a fresh print page, so that the information line appearing
  // marks the end of this import.
  const imports = []
  for (let i = 0; i < 3; i++) {
    if (i > 0) {
      await page.close()
      page = await freshPage(env)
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
  r.import = imports

  const repeat = async (n, step) => {
    const out = []
    for (let i = 0; i < n; i++) out.push(await step(i))
    return out
  }
  r.mapping = await repeat(REPEATS, (i) =>
    timed(
      page,
      `const s = document.querySelector('.m-select'); s.value = '${i % 2 === 0 ? '-1' : '1'}'; s.dispatchEvent(new Event('change'))`,
      `document.querySelector('.p-field').textContent === '${i % 2 === 0 ? '' : '选手1'}'`,
    ),
  )
  await page.click('.settings-btn')
  r.tick = await repeat(REPEATS, (i) =>
    timed(
      page,
      "document.querySelectorAll('.settings-panel input')[1].click()",
      `document.querySelectorAll('.settings-panel input')[1].checked === ${i % 2 === 0}`,
    ),
  )
  r.range = await repeat(REPEATS, (i) => {
    const to = i % 2 === 0 ? Math.ceil(rows / 2) : rows
    return timed(
      page,
      `const e = document.querySelectorAll('.range-input')[1]; e.value = '${to}'; e.dispatchEvent(new Event('input'))`,
      `document.querySelectorAll('.range-input')[1].value === '${to}'`,
    )
  })
  r.step = await repeat(REPEATS, (i) =>
    timed(
      page,
      "document.querySelectorAll('.nav-btn')[1].click()",
      `document.querySelector('.meta-total').textContent === '第 ${i + 2} / ${rows} 张'`,
    ),
  )
  r.switch = await repeat(REPEATS, (i) => {
    const id = i % 2 === 0 ? other.id : template.id
    return timed(
      page,
      `const s = document.querySelector('.tpl-select'); s.value = '${id}'; s.dispatchEvent(new Event('change'))`,
      `document.querySelector('.tpl-select').value === '${id}'`,
    )
  })

  // A whole print run (a page that prints in jobs): every job answered at once.
  if (await page.locator('.record-input').count()) {
    await page.evaluate(() => {
      const s = document.querySelector('.tpl-select')
      s.value = '1765800000000000002'
      s.dispatchEvent(new Event('change'))
      const m = document.querySelector('.m-select')
      m.value = '1'
      m.dispatchEvent(new Event('change'))
    })
    await page.fill('.range-input >> nth=1', String(rows))
    for (let i = 0; i < Math.ceil(rows / 200); i++) await env.answerPrint('printed')
    r.run = [
      await timed(
        page,
        "document.querySelector('.print-btn').click()",
        `document.querySelector('.info')?.textContent === '已发送 ${rows} 张证书到打印机'`,
        600000,
      ),
    ]
  }
  await page.close()
  return r
}

const env = await startBridge(async (dir) => {
  writeTemplates(dir, [template, other])
  makeWorkbook(path.join(dir, 'small.xlsx'), headers, table(50))
  for (const n of SIZES) makeWorkbook(path.join(dir, `rows-${n}.xlsx`), headers, table(n))
})
try {
  const results = [await measure(env, path.join(env.dataDir, 'small.xlsx'), 50)]
  for (const n of SIZES) results.push(await measure(env, path.join(env.dataDir, `rows-${n}.xlsx`), n))
  const cols = ['50 rows', ...SIZES.map((n) => `${n} rows`)]
  const ms = (v) => (v === undefined ? '—' : `${v.toFixed(1)} ms`).padStart(14)
  const task = (v) => (v === undefined ? '—' : v === 0 ? '< 50 ms' : `${v.toFixed(0)} ms`).padStart(14)
  const line = (label, values) => console.log(label.padEnd(40) + values.join(''))
  console.log(`print page, ${fields.length} fields (median of the repeats; longest task: the worst of them)`)
  line(
    '',
    cols.map((c) => c.padStart(14)),
  )
  line(
    'ImportExcel call alone (reference)',
    results.map((r) => ms(r.bare)),
  )
  for (const [key, label] of [
    ['import', 'import to first preview'],
    ['mapping', 'change one mapping'],
    ['tick', 'tick 打印页码'],
    ['range', 'edit the range end'],
    ['step', 'step to the next record'],
    ['switch', 'switch template'],
    ['run', 'print run, jobs answered at once'],
  ]) {
    line(
      label,
      results.map((r) => ms(r[key] && median(r[key].map((x) => x.ms)))),
    )
    line(
      '  longest task',
      results.map((r) => task(r[key] && max(r[key].map((x) => x.longest)))),
    )
  }
} finally {
  await env.close()
}
