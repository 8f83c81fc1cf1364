// The template list against the real store and export: cards newest first,
// delete with its confirmation, and the header workbook through the save dialog.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { existsSync, readdirSync } from 'node:fs'
import path from 'node:path'
import { field, openTemplateList, readStore, startTemplatesEnv, template } from './templates-lib.mjs'

// Store order differs from save order on purpose: the list sorts by save time.
const stored = [
  template('1765000000000000001', '参赛证明', { updatedAt: 1765000000, fields: [field('a', '姓名')] }),
  template('1765200000000000001', '田径运动会获奖证书', {
    paperWidth: 297,
    paperHeight: 210,
    updatedAt: 1765200000,
    fields: [field('a', '姓名'), field('b', '项目'), field('c', '名次')],
  }),
  template('1765100000000000001', '空白模板', { paperWidth: 148.5, updatedAt: 1765100000 }),
]

// Read back by an independent reader (Debian's python3-openpyxl).
function headerRow(file) {
  const script =
    'import json,sys\nfrom openpyxl import load_workbook\nws=load_workbook(sys.argv[1]).active\nprint(json.dumps([c.value for c in ws[1]]))'
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' }))
}

const cardNames = (page) => page.locator('.card-name').allTextContents()

describe('template list', () => {
  let env
  before(async () => {
    env = await startTemplatesEnv(stored)
  })
  after(() => env?.close())

  it('shows the stored templates as cards, newest first', async () => {
    const page = await openTemplateList(env)
    await page.waitForSelector('.card')
    assert.deepEqual(await cardNames(page), ['田径运动会获奖证书', '空白模板', '参赛证明'])
    assert.deepEqual(await page.locator('.paper-chip').allTextContents(), ['297×210 mm', '149×297 mm', 'A4'])
    const meta = await page.locator('.card-meta').allTextContents()
    assert.match(meta[0], /^3 个字段 · \d{4}-\d\d-\d\d \d\d:\d\d$/)
    assert.match(meta[1], /^0 个字段 · /)
    await page.close()
  })

  it('exports the header workbook through the save dialog; a cancel says nothing', async () => {
    const page = await openTemplateList(env)
    await page.waitForSelector('.card')
    const chosen = path.join(env.dataDir, '导出 名单')
    const exportFirst = () => page.locator('.btn-export').first().click()

    await env.server.queueDialog({ path: chosen })
    await exportFirst()
    await page.waitForSelector('.msg-ok')
    assert.equal(await page.textContent('.msg-ok'), `已导出：${chosen}.xlsx`)
    assert.deepEqual(headerRow(`${chosen}.xlsx`), ['姓名', '项目', '名次'])
    const dialogs = await env.server.dialogs()
    assert.equal(dialogs.at(-1).defaultName, '田径运动会获奖证书.xlsx')

    const before = readdirSync(env.dataDir).sort()
    await env.server.queueDialog({ cancel: true })
    const reply = page.waitForResponse((r) => r.url().endsWith('/__bridge/call'))
    await exportFirst()
    // An empty answer: read from its headers, since Chromium may drop an empty
    // body before the test can ask for it.
    const answered = await reply
    assert.equal(answered.status(), 200)
    assert.equal((await answered.allHeaders())['content-length'], '0')
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(undefined))))
    assert.equal(await page.locator('.msg-ok, .msg-error').count(), 0)
    assert.deepEqual(readdirSync(env.dataDir).sort(), before)

    // a template without fields fails before any dialog is shown
    await page.locator('.card', { hasText: '空白模板' }).locator('.btn-export').click()
    await page.waitForSelector('.msg-error')
    assert.equal(await page.textContent('.msg-error'), '模板还没有字段，请先添加字段')
    assert.equal((await env.server.dialogs()).length, dialogs.length + 1)
    await page.close()
  })

  it('deletes a template only after confirmation', async () => {
    const page = await openTemplateList(env)
    await page.waitForSelector('.card')
    const card = page.locator('.card', { hasText: '空白模板' })

    await card.locator('.btn-delete').click()
    assert.equal(await page.textContent('.dialog-text'), '确认删除模板「空白模板」？此操作不可恢复。')
    await page.click('.dialog .btn-cancel')
    await page.waitForSelector('.dialog', { state: 'detached' })
    assert.equal(readStore(env.dataDir).length, 3)

    // Esc cancels as well; focus went into the dialog, on its one action, and comes back to the card
    await card.locator('.btn-delete').click()
    assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), '确认删除')
    await page.keyboard.press('Escape')
    await page.waitForSelector('.dialog', { state: 'detached' })
    assert.equal(await page.evaluate(() => document.activeElement.className), 'btn-delete')
    assert.equal(readStore(env.dataDir).length, 3)

    await card.locator('.btn-delete').click()
    // a click on the mask outside the box cancels as well
    await page.mouse.click(5, 5)
    await page.waitForSelector('.dialog', { state: 'detached' })
    assert.equal(readStore(env.dataDir).length, 3)

    await card.locator('.btn-delete').click()
    await page.click('.btn-confirm')
    await page.waitForSelector('.dialog', { state: 'detached' })
    await page.waitForFunction(() => document.querySelectorAll('.card').length === 2)
    assert.deepEqual(await cardNames(page), ['田径运动会获奖证书', '参赛证明'])
    assert.deepEqual(
      readStore(env.dataDir).map((t) => t.name),
      ['参赛证明', '田径运动会获奖证书'],
    )
    await page.close()
  })

  it('shows the empty notice once every template is gone', async () => {
    const page = await openTemplateList(env)
    for (let n = 2; n > 0; n--) {
      await page.locator('.btn-delete').first().click()
      await page.click('.btn-confirm')
      await page.waitForFunction((left) => document.querySelectorAll('.card').length === left, n - 1)
    }
    assert.equal(await page.textContent('.empty'), '还没有模板，点击「新建模板」开始。')
    assert.deepEqual(readStore(env.dataDir), [])
    assert.ok(existsSync(path.join(env.dataDir, 'templates.json')))
    await page.close()
  })
})

describe('copying a template', () => {
  let env
  const original = template('1765300000000000001', '全程奖状', {
    paperWidth: 297,
    paperHeight: 210,
    background: '#fef3c7',
    updatedAt: 1765300000,
    fields: [field('a', '姓名', { x: 30, y: 50, width: 60, shrinkToFit: true }), field('b', '项目', { x: 30, y: 80 })],
  })
  before(async () => {
    env = await startTemplatesEnv([original])
  })
  after(() => env?.close())

  it('stores a copy named "<名称> 副本" with the same design, lists it and stays on the list', async () => {
    const page = await openTemplateList(env)
    await page.waitForSelector('.card')
    // the card's sheet in small: the paper's shape and colour, a box per field
    const thumb = page.locator('.card .thumb').first()
    assert.equal(await thumb.getAttribute('viewBox'), '0 0 297 210')
    assert.equal(await thumb.locator('.thumb-paper').getAttribute('fill'), '#fef3c7')
    assert.equal(await thumb.locator('.thumb-field').count(), 2)
    const box = await thumb.boundingBox()
    assert.ok(box.width > 100 && box.height > 80, `the small sheet is ${box.width} × ${box.height} px`)

    await page.click('.btn-copy')
    await page.waitForFunction(() => document.querySelectorAll('.card').length === 2)
    assert.deepEqual(await cardNames(page), ['全程奖状 副本', '全程奖状'])
    assert.equal((await page.textContent('.msg-ok')).trim(), '已复制为「全程奖状 副本」')
    assert.equal(await page.locator('.tpl-editor').count(), 0, 'no editor opens')

    const store = readStore(env.dataDir)
    const copy = store.find((t) => t.name === '全程奖状 副本')
    assert.ok(copy && copy.id !== original.id, 'a template of its own')
    assert.ok(copy.updatedAt > 0)
    for (const key of ['paperWidth', 'paperHeight', 'background', 'fields'])
      assert.deepEqual(copy[key], store.find((t) => t.id === original.id)[key], key)

    // the copy is edited on its own: the original keeps its name
    await page.locator('.card', { hasText: '全程奖状 副本' }).locator('.btn-edit').click()
    await page.fill('.name-input', '半程奖状')
    await page.click('.btn-save')
    await page.waitForSelector('.tpl-list .card')
    await page.waitForFunction(() => !document.querySelector('.tpl-list .loading'))
    assert.deepEqual((await cardNames(page)).sort(), ['全程奖状', '半程奖状'].sort())
    await page.close()
  })
})
