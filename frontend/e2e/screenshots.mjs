// Screenshots of every screen and dialog at the window's client size, for
// looking at the page as an operator sees it (and comparing before and after a
// change of style). Not a test: it asserts nothing.
//
//   CP_BUILD_DIR=../build-test node e2e/screenshots.mjs OUT_DIR
import { mkdirSync } from 'node:fs'
import path from 'node:path'
import { field, makeWorkbook, startBridge, writeTemplates } from './print-lib.mjs'

const out = path.resolve(process.argv[2] ?? 'screenshots')
mkdirSync(out, { recursive: true })

const diploma = {
  id: '1765800000000000001',
  name: '运动会奖状',
  paperWidth: 297,
  paperHeight: 210,
  background: '#fef3c7',
  updatedAt: 1765800000,
  fields: [
    field('f1', '姓名', { x: 40, y: 80, fontSize: 28, bold: true }),
    field('f2', '项目', { x: 40, y: 110, fontSize: 16 }),
    field('f3', '名次', { x: 180, y: 110, fontSize: 16, content: '参与奖' }),
  ],
}
const blank = {
  ...diploma,
  id: '1765700000000000001',
  name: '参赛证明',
  paperWidth: 210,
  paperHeight: 297,
  background: '',
  updatedAt: 1765700000,
  fields: [],
}

let workbook
const env = await startBridge((dir) => {
  writeTemplates(dir, [blank, diploma])
  workbook = makeWorkbook(
    path.join(dir, '名单.xlsx'),
    ['序号', '姓名', '项目', '名次'],
    [
      ['1', '张三', '100米', '第一名'],
      ['2', '李四', '跳远', '第二名'],
    ],
  )
})
try {
  const page = await env.newPage()
  await page.setViewportSize({ width: 884, height: 581 })
  const shot = async (name) => {
    // Let fonts, the size observer and hover-free layout settle.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
    await page.mouse.move(0, 0)
    await page.screenshot({ path: path.join(out, `${name}.png`) })
  }

  await page.goto(env.url)
  await page.waitForSelector('.login-card')
  await shot('1-login')
  await page.click('.config-btn')
  await page.waitForSelector('.config-modal')
  await shot('2-login-server-dialog')
  await page.click('.config-cancel')
  // nothing listens on port 9 of this machine: the error line of a failed login
  await page.fill('input[type="email"]', 'li@example.com')
  await page.fill('input[type="password"]', 'secret')
  await page.click('.config-btn')
  await page.fill('.config-modal input', 'http://127.0.0.1:9')
  await page.click('.config-cancel')
  await page.click('button.btn')
  await page.waitForSelector('.error')
  await shot('1b-login-error')

  await page.click('.offline-btn')
  await page.click('.nav-item:has-text("配置模板")')
  await page.waitForSelector('.card')
  await shot('3-template-list')
  await page.locator('.btn-delete').first().click()
  await shot('4-template-list-delete-dialog')
  await page.click('.btn-cancel')

  await page.locator('.card', { hasText: '运动会奖状' }).locator('.btn-edit').click()
  await page.waitForSelector('.tpl-editor .paper')
  await page.locator('.field-item').first().click()
  await shot('5-editor')
  await page.click('.zoom-btn:has-text("100%")')
  await shot('5b-editor-zoom-100')
  await page.click('.zoom-btn:has-text("适合窗口")')
  await page.locator('.field-item').first().dblclick()
  await page.waitForSelector('.modal')
  await shot('6-editor-field-dialog')
  await page.fill('.f-size', '')
  await page.click('.btn-done')
  await page.click('.btn-save')
  await page.waitForSelector('.row-error')
  await shot('6b-editor-number-message')
  await page.fill('.f-size', '28')
  await page.click('.btn-done')
  await page.locator('.field-item').nth(1).dblclick()
  await page.fill('.f-x', '320')
  await page.click('.btn-done')
  await shot('6c-editor-field-off-sheet')
  await page.click('.nav-item:has-text("打印证书")')
  await page.waitForSelector('.leave-dialog')
  await shot('6d-editor-leave-prompt')
  await page.click('.leave-go')

  await page.click('.nav-item:has-text("打印证书")')
  await page.waitForSelector('.print-page .paper')
  await shot('7-print-page')
  await env.queueDialog(workbook)
  await page.click('.import-btn')
  await page.waitForSelector('.info')
  await page.click('.settings-btn')
  await shot('8-print-page-imported')

  // A portrait sheet fits the window whole, as on the print page.
  await page.click('.nav-item:has-text("配置模板")')
  if (await page.locator('.tpl-editor').count()) await page.click('.btn-back')
  await page.locator('.card', { hasText: '参赛证明' }).locator('.btn-edit').click()
  await page.waitForSelector('.tpl-editor .paper')
  await page.click('.btn-toggle-presets')
  await page.click('.chip:has-text("姓名")')
  await shot('5c-editor-portrait-fit')
  await page.click('.btn-back')
  await page.click('.leave-go')
  await page.close()
  console.log(`screenshots in ${out}`)
} finally {
  await env.close()
}
