// The page's two carriers give the same answers: the same requests, made by
// the page inside the real program (its web view's app:// scheme, under a
// private Xvfb, driven by WebKitWebDriver) and over HTTP to the bridge server,
// must come back with the same status, headers and body, and the ones this
// table expects. An address that is opened reaches the default browser in
// the program (here a recording stand-in) and the scripted desktop's record
// in the bridge server.
//
// node agreement.mjs --program PATH --bridge-server PATH
import { spawn } from 'node:child_process'
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { createInterface } from 'node:readline'
import { parseArgs } from 'node:util'
import { check, children, runTest, scratchFolder, startWebDriver, startXvfb, until } from '../smoke/harness.mjs'

const { values: opt } = parseArgs({ options: { program: { type: 'string' }, 'bridge-server': { type: 'string' } } })
const work = scratchFolder('cp-carriers-')

const GET_SERVER_URL = 1954739439
const LIST_TEMPLATES = 2374765718
const DELETE_TEMPLATE = 3187970530
const OPENED = 'https://example.org/训练?a=1'
const call = (id, args) => JSON.stringify({ id, args })

// What both carriers must answer. headers: the ones compared (absent: null).
const HEADERS = ['content-type', 'cache-control', 'allow', 'content-range', 'content-security-policy']
const cases = [
  { name: 'page file', method: 'GET', path: '/', status: 200 },
  { name: 'page file, HEAD', method: 'HEAD', path: '/index.html', status: 200 },
  { name: 'page file, byte range', method: 'GET', path: '/favicon.png', headers: { Range: 'bytes=0-7' }, status: 206 },
  { name: 'missing page file', method: 'GET', path: '/missing.js', status: 404 },
  { name: 'page file by POST', method: 'POST', path: '/index.html', body: '{}', status: 405 },
  { name: 'call, text result', method: 'POST', path: '/__bridge/call', body: call(GET_SERVER_URL, []), status: 200 },
  { name: 'call, JSON result', method: 'POST', path: '/__bridge/call', body: call(LIST_TEMPLATES, []), status: 200 },
  { name: 'call by GET', method: 'GET', path: '/__bridge/call', status: 405 },
  { name: 'call, bad body', method: 'POST', path: '/__bridge/call', body: 'not json', status: 422 },
  { name: 'call, wrong arguments', method: 'POST', path: '/__bridge/call', body: call(DELETE_TEMPLATE, []), status: 422 },
  { name: 'call, unknown method', method: 'POST', path: '/__bridge/call', body: call(1, []), status: 422 },
  { name: 'open an address', method: 'POST', path: '/__bridge/open', body: JSON.stringify({ url: OPENED }), status: 204 },
  {
    name: 'open a file address',
    method: 'POST',
    path: '/__bridge/open',
    body: JSON.stringify({ url: 'file:///etc/passwd' }),
    status: 400,
  },
  { name: 'open, bad body', method: 'POST', path: '/__bridge/open', body: 'x', status: 400 },
  { name: 'open by GET', method: 'GET', path: '/__bridge/open', status: 405 },
]

// Runs in the page and in node alike: one request, the answer as plain data.
async function ask(base, c, headerNames) {
  const res = await fetch(base + c.path, { method: c.method, headers: c.headers ?? {}, body: c.body })
  const headers = {}
  for (const h of headerNames) headers[h] = res.headers.get(h)
  return { status: res.status, headers, body: await res.text() }
}

// Key order aside: WebDriver hands objects back in an order of its own.
const canonical = (answer) =>
  JSON.stringify({ ...answer, headers: Object.fromEntries(HEADERS.map((h) => [h, answer.headers?.[h] ?? null])) })

async function startBridgeServer() {
  const child = spawn(opt['bridge-server'], ['--data-dir', path.join(work, 'server-data'), '--port', '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  children.push(child)
  const line = await new Promise((resolve) => createInterface({ input: child.stdout }).once('line', resolve))
  const m = /^listening on (http:\/\/127\.0\.0\.1:\d+)\/$/.exec(line)
  if (!m) throw new Error(`unexpected first line from bridge-server: ${line}`)
  return m[1]
}

// The program's default browser for http and https: a script that notes the
// address it was given.
function recordingBrowser(env) {
  const opened = path.join(work, 'browser-opened.txt')
  const script = path.join(work, 'browser.sh')
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${opened}"\n`)
  chmodSync(script, 0o755)
  const data = path.join(work, 'xdg-data')
  const config = path.join(work, 'xdg-config')
  mkdirSync(path.join(data, 'applications'), { recursive: true })
  mkdirSync(config, { recursive: true })
  writeFileSync(
    path.join(data, 'applications', 'cp-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${script} %u\nNoDisplay=true\n` +
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n',
  )
  writeFileSync(
    path.join(config, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=cp-recorder.desktop\nx-scheme-handler/https=cp-recorder.desktop\n',
  )
  Object.assign(env, { XDG_DATA_HOME: data, XDG_CONFIG_HOME: config })
  return () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : [])
}

async function main() {
  const server = await startBridgeServer()

  // The program's data folder lies beside its executable: run a copy.
  const program = path.join(work, 'certificate-printer')
  copyFileSync(opt.program, program)
  chmodSync(program, 0o755)
  const xvfb = startXvfb(260, 320)
  await until('Xvfb', () => existsSync(xvfb.socket))
  const env = { ...process.env, DISPLAY: xvfb.display }
  delete env.WAYLAND_DISPLAY
  const browserOpened = recordingBrowser(env)

  const wd = await startWebDriver(env)
  const { sessionId: sid } = await wd('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } } },
  })
  try {
    const run = (script, args = []) => wd('POST', `/session/${sid}/execute/sync`, { script, args })
    await until('the page', () => run('return document.readyState === "complete" && location.href'))
    const inProgram = (c) =>
      wd('POST', `/session/${sid}/execute/async`, {
        script: `const done = arguments[arguments.length - 1];
                 (${ask.toString()})('', arguments[0], arguments[1]).then(done, (e) => done({ error: String(e) }))`,
        args: [c, HEADERS],
      })

    for (const c of cases) {
      const [web, http] = [await inProgram(c), await ask(server, c, HEADERS)]
      const same = canonical(web) === canonical(http)
      check(same && web.status === c.status, `${c.name}: ${c.method} ${c.path} → ${c.status} on both`,
        `program ${canonical(web).slice(0, 400)}; bridge server ${canonical(http).slice(0, 400)}`)
    }

    const recorded = await fetch(`${server}/__test/opened`).then((r) => r.json())
    check(JSON.stringify(recorded) === JSON.stringify([OPENED]), 'the bridge server recorded the one address',
      JSON.stringify(recorded))
    const launched = await until('the default browser', () => browserOpened().length > 0 && browserOpened(), 10000)
      .catch(() => browserOpened())
    check(JSON.stringify(launched) === JSON.stringify([OPENED]), 'the program gave the one address to the browser',
      JSON.stringify(launched))
  } finally {
    await wd('DELETE', `/session/${sid}`).catch(() => undefined)
  }
}

await runTest(main, work)
