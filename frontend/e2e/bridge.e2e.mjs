// The bridge as the page sees it: the page's own runtime and stubs, in
// Chromium, against bridge-server with the real services.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { METHOD_IDS, callInPage, startSession } from './lib.mjs'

describe('bridge from the page', () => {
  let s
  before(async () => {
    s = await startSession()
  })
  after(async () => {
    await s?.close()
  })

  test('the page loads from the embedded bundle with its security policy', async () => {
    const res = await s.page.goto(s.server.url)
    assert.equal(res.status(), 200)
    assert.match(res.headers()['content-type'], /^text\/html; charset=utf-8/)
    assert.match(res.headers()['content-security-policy'], /script-src 'self'/)
    assert.equal(await s.page.title(), 'Varnelo运动助手')
    assert.equal(await s.page.locator('#app').count(), 1)
  })

  test('a text result arrives as the text itself', async () => {
    const r = await callInPage(s.page, 'AuthService', 'GetServerURL')
    assert.ok(r.ok, r.message)
    assert.equal(typeof r.value, 'string')
    assert.match(r.value, /^http:\/\//)
  })

  test('JSON results arrive parsed; a method without result gives {}', async () => {
    const list = await callInPage(s.page, 'TemplateService', 'ListTemplates')
    assert.deepEqual(list, { ok: true, value: [] })

    const fresh = await callInPage(s.page, 'TemplateService', 'NewTemplate')
    assert.ok(fresh.ok, fresh.message)
    const saved = await callInPage(s.page, 'TemplateService', 'SaveTemplate', {
      ...fresh.value,
      name: '<b>奖状</b> & "引号"',
    })
    assert.ok(saved.ok, saved.message)
    assert.equal(saved.value.name, '<b>奖状</b> & "引号"')
    const again = await callInPage(s.page, 'TemplateService', 'ListTemplates')
    assert.deepEqual(
      again.value.map((t) => t.id),
      [saved.value.id],
    )

    assert.deepEqual(await callInPage(s.page, 'AuthService', 'Logout'), { ok: true, value: {} })
    const deleted = await callInPage(s.page, 'TemplateService', 'DeleteTemplate', saved.value.id)
    assert.deepEqual(deleted, { ok: true, value: {} })
  })

  test('each failure kind reaches the page as its error type', async () => {
    const wrongCount = await callInPage(s.page, null, METHOD_IDS.TemplateService.DeleteTemplate)
    assert.equal(wrongCount.isTypeError, true)
    assert.equal(wrongCount.message, 'main.TemplateService.DeleteTemplate expects 1 arguments, got 0')

    const badArgument = await callInPage(s.page, 'TemplateService', 'SaveTemplate', {
      name: 'x',
      paperWidth: '',
      paperHeight: 297,
      fields: [],
    })
    assert.equal(badArgument.isTypeError, true)
    assert.match(badArgument.message, /^could not parse argument #0: /)
    assert.deepEqual((await callInPage(s.page, 'TemplateService', 'ListTemplates')).value, [])

    const failed = await callInPage(s.page, 'TemplateService', 'ExportTemplateExcel', 'no-such-id')
    assert.equal(failed.ok, false)
    assert.equal(failed.isTypeError || failed.isReferenceError, false)
    assert.equal(failed.name, 'RuntimeError')
    assert.equal(failed.message, '模板不存在')

    const unknown = await callInPage(s.page, null, 1)
    assert.equal(unknown.isReferenceError, true)
    assert.match(unknown.message, /1/)
  })

  test('a failure without a record rejects with a plain Error of the reply text', async () => {
    const callUrl = new URL('/__bridge/call', s.server.url).href
    await s.page.route(callUrl, (route) =>
      route.fulfill({ status: 502, contentType: 'text/plain', body: 'upstream went away' }),
    )
    try {
      const r = await callInPage(s.page, 'AuthService', 'GetServerURL')
      assert.equal(r.ok, false)
      assert.equal(r.isError, true)
      assert.equal(r.isTypeError || r.isReferenceError, false)
      assert.equal(r.name, 'Error')
      assert.equal(r.message, 'upstream went away')
    } finally {
      await s.page.unroute(callUrl)
    }
  })

  test('a result that looks like script stays data', async () => {
    const r = await callInPage(
      s.page,
      'AuthService',
      'SetServerURL',
      'http://x/</script><script>window.__pwned=1</script>',
    )
    assert.ok(r.ok, r.message)
    assert.equal(typeof r.value, 'string')
    assert.equal(await s.page.evaluate(() => window.__pwned), undefined)
  })

  test('ListTemplates is answered while an ImportExcel dialog is still open', async () => {
    const before = (await s.server.dialogs()).length
    await s.page.evaluate(async () => {
      const svc = await import('/__e2e/src/api/services.js')
      window.__import = svc.PrintService.ImportExcel().then(
        (v) => ({ ok: true, value: v }),
        (e) => ({ ok: false, message: e.message }),
      )
    })
    const dialogs = await s.server.waitForDialogs(before + 1)
    assert.deepEqual(dialogs.at(-1), {
      kind: 'open',
      defaultName: '',
      filters: [
        { label: '表格文件（Excel、CSV）', pattern: '*.xlsx;*.xls;*.csv;*.tsv;*.txt' },
        { label: 'Excel 文件', pattern: '*.xlsx;*.xls' },
        { label: 'CSV 文件', pattern: '*.csv' },
        { label: 'TSV 文件', pattern: '*.tsv' },
        { label: '文本文件', pattern: '*.txt' },
      ],
    })

    const list = await callInPage(s.page, 'TemplateService', 'ListTemplates')
    assert.ok(list.ok, list.message)
    assert.equal(await s.page.evaluate(() => Promise.race([window.__import, 'still open'])), 'still open')

    await s.server.queueDialog({ cancel: true })
    assert.deepEqual(await s.page.evaluate(() => window.__import), { ok: true, value: null })
  })

  test('print requests and opened addresses are recorded', async () => {
    const printed = await callInPage(s.page, 'PrintService', 'PrintCertificates', 297, 210)
    assert.deepEqual(printed, { ok: true, value: {} })
    assert.deepEqual(await s.server.prints(), [{ width: 297, height: 210 }])

    await s.page.evaluate(async () => {
      const rt = await import('/__e2e/src/api/runtime.js')
      rt.openAddress('file:///etc/passwd')
      rt.openAddress('javascript:alert(1)')
      rt.openAddress('https://example.org/训练')
    })
    let opened = []
    for (let i = 0; i < 50 && opened.length === 0; i++) {
      await new Promise((r) => setTimeout(r, 20))
      opened = await s.server.opened()
    }
    assert.deepEqual(opened, ['https://example.org/训练'])
  })
})

describe('bridge server boundaries', () => {
  let s
  before(async () => {
    s = await startSession()
  })
  after(async () => {
    await s?.close()
  })

  test('only its own loopback address and port, and no cross-origin calls', async () => {
    const call = JSON.stringify({ id: METHOD_IDS.AuthService.GetServerURL, args: [] })
    const own = await s.server.rawRequest('POST', '/__bridge/call', { body: call })
    assert.equal(own.status, 200)

    const otherHost = await s.server.rawRequest('POST', '/__bridge/call', {
      body: call,
      headers: { Host: `localhost:${s.server.port}` },
    })
    assert.equal(otherHost.status, 421)
    const rebound = await s.server.rawRequest('GET', '/', { headers: { Host: 'attacker.example' } })
    assert.equal(rebound.status, 421)

    const crossOrigin = await s.server.rawRequest('POST', '/__bridge/call', {
      body: call,
      headers: { Origin: 'http://attacker.example' },
    })
    assert.equal(crossOrigin.status, 403)
    const crossSite = await s.server.rawRequest('POST', '/__bridge/call', {
      body: call,
      headers: { 'Sec-Fetch-Site': 'cross-site' },
    })
    assert.equal(crossSite.status, 403)

    // A real page of another origin: the browser sends the request (no-cors),
    // and the server must not act on it.
    const other = await s.browser.context.newPage()
    try {
      await other.goto('data:text/html,<title>elsewhere</title>')
      await other.evaluate(
        async ([url, id]) => {
          const body = JSON.stringify({ id, args: ['http://attacker.example'] })
          await fetch(url, { method: 'POST', mode: 'no-cors', body }).catch(() => undefined)
        },
        [new URL('/__bridge/call', s.server.url).href, METHOD_IDS.AuthService.SetServerURL],
      )
    } finally {
      await other.close()
    }
    const address = await callInPage(s.page, 'AuthService', 'GetServerURL')
    assert.ok(address.ok, address.message)
    assert.notEqual(address.value, 'http://attacker.example')
  })

  test('page files over HTTP: 404, case, ranges and HEAD', async () => {
    assert.equal((await s.server.rawRequest('GET', '/missing.js')).status, 404)
    assert.equal((await s.server.rawRequest('GET', '/INDEX.HTML')).status, 404)
    const up = await s.server.rawRequest('GET', '/../index.html')
    assert.equal(up.status, 200)
    assert.match(up.body, /<div id="app"><\/div>/)
    const ranged = await s.server.rawRequest('GET', '/favicon.png', { headers: { Range: 'bytes=1-3' } })
    assert.equal(ranged.status, 206)
    assert.equal(ranged.body, 'PNG')
    assert.match(ranged.headers['content-range'], /^bytes 1-3\/\d+$/)
    const head = await s.server.rawRequest('HEAD', '/favicon.png')
    assert.equal(head.status, 200)
    assert.equal(head.body, '')
    assert.ok(Number(head.headers['content-length']) > 3)
  })
})
