// Screenshots for pre-printed stock at the window's client size (884 × 581):
// the editor with a picture of the sheet under the fields and a field that
// shrinks to fit, its field dialog, and the print page's settings with the
// offset and 打印背景图. Not a test: it asserts nothing.
//
//   CP_BUILD_DIR=../build-test node e2e/stock-screenshots.mjs OUT_DIR
import { execFileSync } from 'node:child_process'
import { mkdirSync } from 'node:fs'
import path from 'node:path'
import { field, makeWorkbook, openPrintPage, startBridge, writeTemplates } from './print-lib.mjs'

const out = path.resolve(process.argv[2] ?? 'screenshots')
mkdirSync(out, { recursive: true })

// A stand-in scan of pre-printed stock: a border, a title band and ruled lines.
function makeScan(file) {
  const script = `
import struct, sys, zlib
w, h = 594, 420
def px(x, y):
    if x < 18 or x >= w - 18 or y < 18 or y >= h - 18: return (176, 141, 87)
    if 24 <= x < w - 24 and 24 <= y < h - 24 and (x < 27 or x >= w - 27 or y < 27 or y >= h - 27): return (176, 141, 87)
    if 60 <= y < 110 and 120 <= x < w - 120: return (198, 40, 40)
    if y in (190, 250, 300) and 120 <= x < w - 120: return (120, 120, 120)
    return (253, 246, 227)
rows = b''.join(b'\\0' + b''.join(bytes(px(x, y)) for x in range(w)) for y in range(h))
def chunk(kind, data):
    c = kind + data
    return struct.pack('>I', len(data)) + c + struct.pack('>I', zlib.crc32(c) & 0xffffffff)
png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
`
  execFileSync('/usr/bin/python3', ['-c', script, file])
}

const template = {
  id: '1765800000000000001',
  name: '2026年全国青少年田径锦标赛 · 预印奖状',
  paperWidth: 297,
  paperHeight: 210,
  background: '',
  backgroundImage: 'bg-1765800000000000000.png',
  updatedAt: 1765800000,
  fields: [
    field('f1', '姓名', { x: 100, y: 85, fontSize: 28, bold: true, width: 97, align: 'center', shrinkToFit: true }),
    field('f2', '项目', { x: 100, y: 112, width: 97, align: 'center' }),
    field('f3', '名次', { x: 100, y: 130, width: 97, align: 'center' }),
  ],
}

let workbook
const env = await startBridge((dir) => {
  writeTemplates(dir, [template])
  mkdirSync(path.join(dir, 'backgrounds'))
  makeScan(path.join(dir, 'backgrounds', template.backgroundImage))
  workbook = makeWorkbook(
    path.join(dir, '名单.xlsx'),
    ['姓名', '项目', '名次'],
    [
      ['阿卜杜热依木·买买提江·艾力', '男子100米', '第一名'],
      ['张三', '女子跳远', '第二名'],
    ],
  )
})
try {
  const page = await env.newPage()
  await page.setViewportSize({ width: 884, height: 581 })
  const shot = async (name) => {
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
    await page.mouse.move(0, 0)
    await page.screenshot({ path: path.join(out, `${name}.png`) })
  }
  await page.goto(env.url)
  await page.click('.offline-btn')
  await page.click('.nav-item:has-text("配置模板")')
  await page.click('.btn-edit')
  await page.waitForSelector('.tpl-editor .p-bg')
  await shot('stock-1-editor')
  await page.dblclick('.field-item:has-text("姓名")')
  await shot('stock-2-field-dialog')
  await page.click('.btn-done')
  await page.click('.btn-back')

  await openPrintPage(page, env.url)
  await env.queueDialog(workbook)
  await page.click('.import-btn')
  await page.waitForSelector('.info')
  await page.waitForSelector('.print-page .p-bg')
  await page.click('.settings-btn')
  await page.fill('.offset-x', '1.5')
  await page.press('.offset-x', 'Tab')
  await page.fill('.offset-y', '-0.8')
  await page.press('.offset-y', 'Tab')
  await page.check('.print-bg')
  await shot('stock-3-print-settings')
  await page.close()
  console.log(`screenshots in ${out}`)
} finally {
  await env.close()
}
