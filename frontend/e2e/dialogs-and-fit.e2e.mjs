// Dialogs and screens in the program's window (about 884 x 581 inside a
// 900 x 620 window): Esc on every dialog, Enter where a dialog has one
// obvious action, focus in and back, nothing cut off, and the first run.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, readFileSync } from 'node:fs'
import net from 'node:net'
import path from 'node:path'
import { field, readStore, startTemplatesEnv, template } from './templates-lib.mjs'

const WINDOW = { width: 884, height: 581 }

/** A loopback address where nothing listens. */
async function deadAddress() {
  const srv = net.createServer()
  await new Promise((r) => srv.listen(0, '127.0.0.1', r))
  const { port } = srv.address()
  await new Promise((r) => srv.close(r))
  return `http://127.0.0.1:${port}`
}

async function newPage(env) {
  const page = await env.browser.context.newPage()
  await page.setViewportSize(WINDOW)
  await page.goto(env.server.url)
  await page.waitForSelector('.login-card')
  return page
}

const focused = (page) => page.evaluate(() => document.activeElement?.className ?? '')

/** Everything of the element is inside the window and it is what a click there reaches. */
function reachable(page, selector) {
  return page.evaluate((sel) => {
    const el = document.querySelector(sel)
    const r = el.getBoundingClientRect()
    const inside = r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth
    const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)
    return inside && (hit === el || el.contains(hit))
  }, selector)
}

describe('dialogs and the window size', () => {
  let env
  before(async () => {
    env = await startTemplatesEnv([template('1', '奖状', { updatedAt: 2, fields: [field('a', '姓名')] })])
  })
  after(() => env?.close())

  it('shows the whole login card with an error line, and 脱机使用 works without scrolling', async () => {
    const page = await newPage(env)
    await page.click('.config-btn')
    await page.fill('.config-modal input', await deadAddress())
    // Enter in the address box saves, as 保存 would
    await page.keyboard.press('Enter')
    await page.waitForSelector('.config-msg:has-text("服务器地址已保存")')
    await page.waitForSelector('.config-modal', { state: 'detached' })
    await page.fill('input[type="email"]', 'li@example.com')
    await page.fill('input[type="password"]', 'secret')
    await page.click('button.btn')
    await page.waitForSelector('.error')
    assert.match(await page.textContent('.error'), /^无法连接服务器（http:\/\/127\.0\.0\.1:\d+），请检查服务地址$/)
    const scrolls = await page.evaluate(() => ({
      page: document.documentElement.scrollHeight > innerHeight,
      card: document.querySelector('.login-card').scrollHeight > document.querySelector('.login-card').clientHeight,
    }))
    assert.deepEqual(scrolls, { page: false, card: false })
    for (const sel of ['.error', 'button.btn', '.config-btn', '.offline-btn'])
      assert.ok(await reachable(page, sel), sel)
    await page.click('.offline-btn', { noWaitAfter: true })
    await page.waitForSelector('.offline-badge')
    await page.close()
  })

  it('closes every dialog with Esc as its cancel button would, and gives focus back', async () => {
    const page = await newPage(env)
    // server address: the typed address is not saved
    const config = path.join(env.dataDir, 'config.json')
    const stored = existsSync(config) ? readFileSync(config, 'utf8') : null
    await page.click('.config-btn')
    assert.equal(await focused(page), '')
    assert.equal(await page.evaluate(() => document.activeElement.name), 'serverUrl')
    await page.fill('.config-modal input', 'http://elsewhere:1')
    await page.keyboard.press('Escape')
    await page.waitForSelector('.config-modal', { state: 'detached' })
    assert.equal(await focused(page), 'config-btn')
    assert.equal(existsSync(config) ? readFileSync(config, 'utf8') : null, stored)

    // delete confirmation: nothing deleted
    await page.click('.offline-btn')
    await page.click('.nav-item:has-text("配置模板")')
    await page.click('.btn-delete')
    await page.waitForSelector('.dialog')
    await page.keyboard.press('Escape')
    await page.waitForSelector('.dialog', { state: 'detached' })
    assert.equal(await focused(page), 'btn-delete')
    assert.equal(readStore(env.dataDir).length, 1)

    // field dialog: focus in its first box, back on the field list afterwards
    await page.click('.btn-edit')
    await page.waitForSelector('.tpl-editor .paper')
    await page.locator('.field-item').first().dblclick()
    await page.waitForSelector('.modal')
    assert.equal(await focused(page), 'f-name')
    await page.keyboard.press('Escape')
    await page.waitForSelector('.modal', { state: 'detached' })

    // leave prompt: Esc keeps editing
    await page.fill('.name-input', '改过')
    await page.click('.btn-back')
    await page.waitForSelector('.leave-dialog')
    assert.match(await focused(page), /leave-stay/)
    await page.keyboard.press('Escape')
    await page.waitForSelector('.leave-dialog', { state: 'detached' })
    assert.equal(await focused(page), 'btn-back')
    assert.equal(await page.inputValue('.name-input'), '改过')
    await page.close()
  })

  it('shows the field dialog whole, its buttons included, even with a message under a box', async () => {
    const page = await newPage(env)
    await page.click('.offline-btn')
    await page.click('.nav-item:has-text("配置模板")')
    await page.click('.btn-edit')
    await page.locator('.field-item').first().dblclick()
    await page.fill('.f-width', '')
    await page.keyboard.press('Enter')
    await page.click('.btn-save')
    await page.waitForSelector('.modal .row-error')
    const body = await page.evaluate(() => {
      const b = document.querySelector('.modal .modal-body')
      return b.scrollHeight <= b.clientHeight
    })
    assert.ok(body, 'nothing of the dialog scrolls out of view')
    for (const sel of ['.modal .f-name', '.modal .f-bold', '.btn-delete-field', '.modal .btn-cancel', '.btn-done'])
      assert.ok(await reachable(page, sel), sel)
    await page.close()
  })
})

describe('first run', () => {
  let env
  before(async () => {
    env = await startTemplatesEnv()
  })
  after(() => env?.close())

  it('says on the print page how templates are made and opens a new one', async () => {
    const page = await newPage(env)
    await page.click('.offline-btn')
    await page.click('.nav-item:has-text("打印证书")')
    await page.waitForSelector('.first-run')
    assert.match(await page.textContent('.first-run-text'), /「配置模板」/)
    assert.ok(await reachable(page, '.first-run-btn'))
    await page.click('.first-run-btn')
    await page.waitForSelector('.tpl-editor .paper')
    assert.equal(await page.inputValue('.name-input'), '新模板')
    assert.equal((await page.textContent('.nav-item.active')).trim(), '配置模板')
    assert.deepEqual(readStore(env.dataDir), [])
    await page.close()
  })
})
