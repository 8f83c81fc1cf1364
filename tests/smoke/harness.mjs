// Shared pieces of the tests that run the real program under a private Xvfb:
// checks that print "ok"/"FAIL" lines, waiting, a free port, the display, and
// a run that ends every child process and the scratch folder.
import { spawn } from 'node:child_process'
import { existsSync, mkdtempSync, rmSync } from 'node:fs'
import net from 'node:net'
import { tmpdir } from 'node:os'
import path from 'node:path'

export const TITLE = 'Varnelo训练助手 - 证书打印工具'
export const children = []
let failed = false

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

export function check(condition, what, detail = '') {
  failed ||= !condition
  console.log(`${condition ? 'ok  ' : 'FAIL'} ${what}${!condition && detail ? `: ${detail}` : ''}`)
  return condition
}

export async function until(what, probe, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs
  for (;;) {
    const v = await probe()
    if (v) return v
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await sleep(100)
  }
}

export function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address()
      s.close(() => resolve(port))
    })
  })
}

// Each test looks in its own range of display numbers, so they can run at once.
export function startXvfb(first, last) {
  for (let n = first; n < last; n++) {
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue
    children.push(spawn('Xvfb', [`:${n}`, '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], { stdio: 'ignore' }))
    return { display: `:${n}`, socket: `/tmp/.X11-unix/X${n}` }
  }
  throw new Error('no free X display')
}

export const scratchFolder = (prefix) => mkdtempSync(path.join(tmpdir(), prefix))

// Runs main, turns a thrown error into a failed check, cleans up, and exits
// with 1 when any check failed.
export async function runTest(main, work, { keepWork = false } = {}) {
  try {
    await main()
  } catch (e) {
    failed = true
    console.log(`FAIL ${e.message}`)
  } finally {
    for (const c of children.reverse()) c.kill('SIGTERM')
    if (keepWork) console.log(`work folder kept: ${work}`)
    else rmSync(work, { recursive: true, force: true })
  }
  process.exit(failed ? 1 : 0)
}

// Starts WebKitWebDriver on a free port and gives a caller of its protocol:
// wd(method, url, body) resolves with the answer's value or throws its error.
export async function startWebDriver(env) {
  const port = await freePort()
  children.push(spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' }))
  const wd = async (method, url, body) => {
    const res = await fetch(`http://127.0.0.1:${port}${url}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const json = await res.json()
    if (!res.ok) throw new Error(`${method} ${url}: ${JSON.stringify(json.value)}`)
    return json.value
  }
  await until('WebKitWebDriver', () => fetch(`http://127.0.0.1:${port}/status`).then((r) => r.ok, () => false))
  return wd
}
