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
    assert.equal(await (await reply).text(), '')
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
