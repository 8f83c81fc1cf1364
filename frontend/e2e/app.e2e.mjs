// The login screen and the main frame in Chromium, against bridge-server with
// the real AuthService and a stand-in event platform on loopback.
import assert from 'node:assert/strict'
import { readFile } from 'node:fs/promises'
import path from 'node:path'
import { after, afterEach, before, beforeEach, describe, test } from 'node:test'
import { launchBrowser, openPage, startServer } from './lib.mjs'
import { startPlatform } from './app-platform.mjs'

const storedAddress = async (server) =>
  JSON.parse(await readFile(path.join(server.dataDir, 'config.json'), 'utf8')).serverUrl

async function setAddress(page, address) {
  await page.click('.config-btn')
  await page.fill('.config-modal input', address)
  await page.click('.config-save')
  await page.waitForSelector('.config-modal', { state: 'detached' })
}

async function submitLogin(page, mail, password) {
  await page.fill('input[type="email"]', mail)
  await page.fill('input[type="password"]', password)
  await page.click('button.btn')
}

describe('login screen and main frame', () => {
  let browser
  let server
  let platform
  let page

  before(async () => {
    browser = await launchBrowser()
  })
  after(async () => {
    await browser?.close()
  })
  beforeEach(async () => {
    server = await startServer()
    platform = await startPlatform()
    page = await openPage(browser, server)
  })
  afterEach(async () => {
    await page?.close()
    await server?.stop()
    await platform?.close()
  })

  test('the dialog saves a trimmed address, confirms, and closes 700 ms later', async () => {
    await page.click('.config-btn')
    assert.equal(await page.inputValue('.config-modal input'), 'http://localhost:8081')
    await page.fill('.config-modal input', `  ${platform.url}/// `)
    // Timed inside the page: the test runner's own polling can lag behind on a loaded machine.
    await page.evaluate(() => {
      const seen = { shownAt: 0, goneAt: 0 }
      window.__dialogTimes = seen
      new MutationObserver(() => {
        const now = performance.now()
        if (!seen.shownAt && document.querySelector('.config-msg')?.textContent?.includes('服务器地址已保存')) {
          seen.shownAt = now
        }
        if (seen.shownAt && !seen.goneAt && !document.querySelector('.config-modal')) seen.goneAt = now
      }).observe(document.body, { subtree: true, childList: true, characterData: true })
    })
    await page.click('.config-save')
    await page.waitForSelector('.config-msg:has-text("服务器地址已保存")')
    assert.equal(await page.inputValue('.config-modal input'), platform.url)
    await page.waitForSelector('.config-modal', { state: 'detached', timeout: 5000 })
    const times = await page.evaluate(() => window.__dialogTimes)
    assert.ok(times.goneAt - times.shownAt >= 650, 'the dialog stays long enough to read the confirmation')
    assert.equal(await storedAddress(server), platform.url)

    // A reload starts from the stored address.
    await page.reload()
    await page.click('.config-btn')
    assert.equal(await page.inputValue('.config-modal input'), platform.url)
  })

  test('logs in, shows the operator, and logs out keeping the mail only', async () => {
    await setAddress(page, platform.url)
    await submitLogin(page, '  li@example.com ', 'pw 1')
    await page.waitForSelector('.app')
    assert.equal(await page.textContent('.user-name'), '李雷')
    assert.equal(await page.textContent('.role-pill'), '裁判长')

    const [auth, info] = platform.requests
    assert.equal(auth.path, '/api/auth')
    assert.equal(auth.body, '{"loginType":"mail","mail":"li@example.com","password":"pw 1","platform":"web_admin"}')
    assert.equal(info.path, '/api/info')
    assert.equal(info.headers['access-token'], 'tok-1')

    await page.click('.nav-item:has-text("打印证书")')
    await page.click('.logout')
    await page.waitForSelector('.login-wrap')
    const logout = platform.requests.at(-1)
    assert.deepEqual(
      [logout.method, logout.path, logout.headers['access-token']],
      ['POST', '/api/auth/logout', 'tok-1'],
    )
    assert.equal(await page.inputValue('input[type="email"]'), 'li@example.com')
    assert.equal(await page.inputValue('input[type="password"]'), '')

    // The next login lands on the menu left behind.
    await page.fill('input[type="password"]', 'pw 1')
    await page.click('button.btn')
    await page.waitForSelector('.nav-item.active:has-text("打印证书")')
  })

  test("shows the server's failure message and stays on the login screen", async () => {
    platform.answer('POST /api/auth', () => ({
      status: 401,
      body: { code: 1001, message: ' 密码错误 ', result: null },
    }))
    await setAddress(page, platform.url)
    await submitLogin(page, 'li@example.com', 'wrong')
    await page.waitForSelector('.error')
    assert.equal(await page.textContent('.error'), '密码错误')
    assert.equal(await page.textContent('button.btn'), '登录')
    assert.equal(await page.inputValue('input[type="password"]'), 'wrong')

    await setAddress(page, 'http://127.0.0.1:1')
    await submitLogin(page, 'li@example.com', 'pw')
    await page.waitForSelector('.error:has-text("127.0.0.1:1")')
    assert.equal(await page.textContent('.error'), '无法连接服务器（http://127.0.0.1:1），请检查服务地址')
  })

  test('works offline and goes back without asking the server', async () => {
    await page.click('.offline-btn')
    await page.waitForSelector('.app')
    assert.equal(await page.textContent('.offline-badge'), '脱机模式')
    assert.equal(await page.locator('.user-name').count(), 0)
    assert.equal(await page.textContent('.logout'), '返回登录')
    await page.click('.logout')
    await page.waitForSelector('.login-wrap')
    assert.deepEqual(platform.requests, [])
  })

  test('a cancelled address is saved and used by the next login', async () => {
    const other = await startPlatform()
    try {
      await setAddress(page, platform.url)
      await page.click('.config-btn')
      await page.fill('.config-modal input', `${other.url}/`)
      await page.click('.config-cancel')
      await page.waitForSelector('.config-modal', { state: 'detached' })
      assert.equal(await storedAddress(server), platform.url)

      await submitLogin(page, 'li@example.com', 'pw')
      await page.waitForSelector('.app')
      assert.deepEqual(platform.requests, [])
      assert.deepEqual(
        other.requests.map((r) => r.path),
        ['/api/auth', '/api/info'],
      )
      assert.equal(await storedAddress(server), other.url)
    } finally {
      await other.close()
    }
  })

  test('the footer link asks the desktop to open the assistant site', async () => {
    await page.click('.offline-btn')
    await page.click('.footer-link')
    let opened = []
    for (let i = 0; i < 50 && opened.length === 0; i++) {
      opened = await server.opened()
      if (opened.length === 0) await new Promise((r) => setTimeout(r, 50))
    }
    assert.equal(opened.length, 1)
    assert.match(opened[0], /^https?:\/\//)
  })
})
