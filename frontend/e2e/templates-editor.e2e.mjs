// The template editor against the real store: a new template built with
// presets, a custom field, the mouse and the field dialog, then saved.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { field, openTemplateList, readStore, startTemplatesEnv, storeFile, template } from './templates-lib.mjs'

const roundTenth = (v) => Math.round(Number((v * 10).toPrecision(12))) / 10

async function box(locator) {
  const b = await locator.boundingBox()
  assert.ok(b, 'element is on screen')
  return b
}

/** Values of the field dialog for the field at `index` of the list; the dialog is closed again. */
async function dialogValues(page, index) {
  await page.locator('.field-item').nth(index).dblclick()
  await page.waitForSelector('.modal')
  const values = {
    name: await page.inputValue('.f-name'),
    x: await page.inputValue('.f-x'),
    y: await page.inputValue('.f-y'),
  }
  await page.click('.btn-done')
  await page.waitForSelector('.modal', { state: 'detached' })
  return values
}

describe('template editor', () => {
  let env
  before(async () => {
    env = await startTemplatesEnv()
  })
  after(() => env?.close())

  it('builds a template with the mouse and the dialog, saves it and lists it', async () => {
    const page = await openTemplateList(env)
    await page.click('.btn-create')
    await page.waitForSelector('.tpl-editor .paper')
    assert.equal(await page.inputValue('.name-input'), '新模板')
    await page.fill('.name-input', '校运会奖状')

    // fields from the presets and by name
    await page.click('.btn-toggle-presets')
    await page.click('.chip:has-text("姓名")')
    await page.click('.btn-toggle-presets')
    await page.fill('.custom-name', '  获奖等级 ')
    await page.press('.custom-name', 'Enter')
    assert.deepEqual(await page.locator('.field-name').allTextContents(), ['姓名', '获奖等级'])
    assert.deepEqual(await dialogValues(page, 0), { name: '姓名', x: '105', y: '149' })

    // the sheet fits its container whole (适合窗口), so its width over 210 mm is the scale
    const paper = await box(page.locator('.paper'))
    const wrap = await box(page.locator('.preview-wrap'))
    assert.ok(
      paper.width <= wrap.width + 1 && paper.height <= wrap.height + 1,
      `sheet ${paper.width} × ${paper.height} px in a ${wrap.width} × ${wrap.height} px container`,
    )
    assert.ok(Math.abs(paper.height - wrap.height) < 1 || Math.abs(paper.width - wrap.width) < 1, 'as large as fits')
    const scale = paper.width / 210
    assert.ok(Math.abs(paper.height - 297 * scale) < 1)

    // the first new field starts at the centre, the next one right below it
    const placed = await dialogValues(page, 1)
    assert.equal(placed.x, '105')
    const y0 = Number(placed.y)
    const above = await box(page.locator('.p-field').nth(0))
    assert.ok(y0 * scale >= above.y + above.height - paper.y - 0.5, `second field at ${y0} mm, under the first`)
    const target = page.locator('.p-field').nth(1)
    const start = await box(target)
    assert.ok(Math.abs(start.x - paper.x - 105 * scale) < 1)
    const sx = start.x + 4
    const sy = start.y + 4
    await page.mouse.move(sx, sy)
    await page.mouse.down()
    await page.mouse.move(sx + 20, sy + 10, { steps: 4 })
    await page.mouse.move(sx + 37, sy - 23, { steps: 3 })
    await page.mouse.up()
    await page.mouse.move(sx + 200, sy + 200)
    const moved = await box(target)
    assert.ok(Math.abs(moved.x - start.x - 37) < scale / 10 + 0.5)
    const expected = { x: roundTenth(105 + 37 / scale), y: roundTenth(y0 - 23 / scale) }
    const afterDrag = await dialogValues(page, 1)
    assert.deepEqual([Number(afterDrag.x), Number(afterDrag.y)], [expected.x, expected.y])

    // the dialog edits the field at once
    await page.locator('.p-field').nth(0).dblclick()
    await page.fill('.f-content', '一等奖')
    await page.fill('.f-size', '28')
    await page.selectOption('.f-align', 'center')
    await page.check('.f-bold')
    await page.click('.modal .btn-cancel')
    assert.equal(await page.locator('.p-field').nth(0).textContent(), '一等奖')
    assert.equal(await page.locator('.field-content').nth(0).textContent(), '一等奖')

    // landscape keeps every position and fits the wider sheet whole in the same container
    await page.click('.orient:has-text("横版")')
    assert.equal(await page.inputValue('.paper-width'), '297')
    assert.equal(await page.inputValue('.paper-height'), '210')
    const turned = await box(page.locator('.paper'))
    const area = await box(page.locator('.preview-wrap'))
    assert.ok(Math.abs(turned.height - (210 * turned.width) / 297) < 1)
    assert.ok(turned.width <= area.width + 1 && turned.height <= area.height + 1)
    assert.ok(Math.abs(turned.width - area.width) < 1 || Math.abs(turned.height - area.height) < 1)
    await page.check('.bg-toggle')
    await page.locator('.bg-color').fill('#fef3c7')

    await page.click('.btn-save')
    await page.waitForSelector('.save-ok')
    assert.equal(await page.textContent('.save-ok'), '已保存')
    await page.waitForSelector('.tpl-list .card')
    assert.deepEqual(await page.locator('.card-name').allTextContents(), ['校运会奖状'])
    assert.equal(await page.textContent('.paper-chip'), '297×210 mm')

    const [saved] = readStore(env.dataDir)
    assert.equal(saved.name, '校运会奖状')
    assert.equal(saved.background, '#fef3c7')
    assert.deepEqual([saved.paperWidth, saved.paperHeight], [297, 210])
    assert.equal(saved.fields.length, 2)
    const [first, second] = saved.fields
    assert.deepEqual(
      [first.name, first.content, first.fontSize, first.align, first.bold, first.x, first.y],
      ['姓名', '一等奖', 28, 'center', true, 105, 149],
    )
    assert.deepEqual([second.name, second.x, second.y, second.fontSize], ['获奖等级', expected.x, expected.y, 20])
    assert.match(second.id, /^f-\d{13}-\d{1,4}$/)
    await page.close()
  })

  it('reopens a saved template, names an emptied number beside its box and stores nothing', async () => {
    const page = await openTemplateList(env)
    await page.click('.btn-edit')
    await page.waitForSelector('.tpl-editor .paper')
    assert.deepEqual(await page.locator('.p-field').allTextContents(), ['一等奖', '获奖等级'])
    const before = readStore(env.dataDir)

    await page.locator('.field-item').nth(0).dblclick()
    await page.fill('.f-size', '')
    await page.click('.btn-done')
    await page.click('.btn-save')
    // the field's dialog opens again at the emptied box, with the message under its row
    await page.waitForSelector('.modal .row-error')
    assert.equal((await page.textContent('.modal .row-error')).trim(), '字段「姓名」的字号必须是数字')
    assert.equal(await page.evaluate(() => document.activeElement.className), 'f-size invalid')
    const message = await box(page.locator('.modal .row-error'))
    const sizeBox = await box(page.locator('.f-size'))
    assert.ok(message.y >= sizeBox.y + sizeBox.height && message.y - (sizeBox.y + sizeBox.height) < 12)
    assert.equal(await page.locator('.save-error, .save-ok').count(), 0)
    assert.deepEqual(readStore(env.dataDir), before)

    // fixed, the message goes; 返回 with the change asks, and 离开 drops it
    await page.fill('.f-size', '30')
    assert.equal(await page.locator('.row-error').count(), 0)
    await page.click('.btn-done')
    await page.click('.btn-back')
    await page.click('.leave-go')
    await page.waitForSelector('.tpl-list .card')
    assert.deepEqual(readStore(env.dataDir), before)
    await page.close()
  })

  it('shows a failed save of the host in full under the toolbar', async () => {
    const page = await openTemplateList(env)
    await page.click('.btn-edit')
    await page.waitForSelector('.tpl-editor .paper')
    // the data folder becomes a plain file: the store cannot be written
    const stored = readFileSync(storeFile(env.dataDir))
    rmSync(env.dataDir, { recursive: true })
    writeFileSync(env.dataDir, '')
    try {
      await page.click('.btn-save')
      await page.waitForSelector('.save-error')
      const text = await page.textContent('.save-error')
      assert.ok(text.length > 0)
      const fits = await page.evaluate(() => {
        const el = document.querySelector('.save-error')
        const r = el.getBoundingClientRect()
        return el.scrollWidth <= el.clientWidth && el.scrollHeight <= el.clientHeight && r.right <= innerWidth
      })
      assert.ok(fits, `the whole message shows: ${text}`)
      assert.equal(await page.locator('.save-ok').count(), 0)
      assert.equal(await page.locator('.tpl-editor').count(), 1)
    } finally {
      rmSync(env.dataDir)
      mkdirSync(env.dataDir)
      writeFileSync(storeFile(env.dataDir), stored)
    }
    await page.close()
  })
})

describe('template editor and print preview', () => {
  let env
  before(async () => {
    const lines = field('a', '姓名', { x: 40, y: 60, fontSize: 36, content: '第一行\n第二行\n第三行' })
    env = await startTemplatesEnv([template('1', '奖状', { updatedAt: 1700000000, fields: [lines] })])
  })
  after(() => env?.close())

  it('draws a field of several lines where the print page draws it', async () => {
    const page = await openTemplateList(env)
    // each box in sheet widths, so the two previews' sizes don't matter
    const relative = () =>
      page.evaluate(() => {
        const sheet = document.querySelector('.paper').getBoundingClientRect()
        const f = document.querySelector('.p-field').getBoundingClientRect()
        return { top: (f.y - sheet.y) / sheet.width, height: f.height / sheet.width }
      })
    await page.click('.btn-edit')
    await page.waitForSelector('.tpl-editor .p-field')
    const inEditor = await relative()
    await page.click('.nav-item:has-text("打印证书")')
    await page.waitForSelector('.p-field')
    const inPrintPage = await relative()
    assert.ok(Math.abs(inEditor.top - 60 / 210) < 0.002, `top ${inEditor.top}`)
    // the browser rounds each line to whole pixels: a pixel or so per line apart
    assert.ok(
      Math.abs(inEditor.height - inPrintPage.height) < 0.012,
      `editor ${inEditor.height} of the sheet's width, print page ${inPrintPage.height}`,
    )
    await page.close()
  })
})
