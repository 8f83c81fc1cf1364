// Shared pieces of the tests that run the real program under a private Xvfb:
// checks that print "ok"/"FAIL" lines, waiting, a free port, the display,
// xdotool, a WebDriver session of the program, and a run that ends every
// child process and the scratch folder.
import { execFileSync, spawn } from 'node:child_process'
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

// An Xvfb of its own and the environment that puts the program on it, the
// pointer parked in a corner where it hovers over nothing.
export async function startDisplay(first, last) {
  const xvfb = startXvfb(first, last)
  await until('Xvfb', () => existsSync(xvfb.socket))
  const env = { ...process.env, DISPLAY: xvfb.display }
  delete env.WAYLAND_DISPLAY
  xdo(env, 'mousemove', '0', '0')
  return env
}

export const xdo = (env, ...args) => execFileSync('xdotool', args, { env, encoding: 'utf8' }).trim()

export function visibleWindows(env, ...query) {
  try {
    return xdo(env, 'search', '--onlyvisible', ...query).split('\n').filter(Boolean)
  } catch {
    return []
  }
}

// Answers the file dialog open over mainWindow with a full path: xdotool
// types it (ASCII: it cannot type every character on a bare Xvfb keymap)
// after `keys`, which open the location box of an open dialog or select the
// name of a save dialog.
export async function answerFileDialog(env, mainWindow, file, keys = 'ctrl+l') {
  const dialog = await until(
    'the file dialog',
    () => visibleWindows(env, '--classname', 'certificate-printer').find((id) => id !== mainWindow),
    60000,
  )
  xdo(env, 'windowfocus', '--sync', dialog)
  await sleep(300)
  xdo(env, 'key', '--clearmodifiers', keys)
  await sleep(300)
  xdo(env, 'type', '--delay', '5', file)
  await sleep(300)
  xdo(env, 'key', 'Return')
  await until('the dialog to close', () => !visibleWindows(env, '--classname', 'certificate-printer').includes(dialog), 60000)
}

// A WebDriver session of `binary` with automation on, and the page's script
// runner with its two most used questions.
export async function startSession(env, binary) {
  const wd = await startWebDriver(env)
  const { sessionId } = await wd('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
  })
  const run = (script, ...args) => wd('POST', `/session/${sessionId}/execute/sync`, { script, args })
  const click = (selector) => run('document.querySelector(arguments[0]).click()', selector)
  const present = (selector) => run('return !!document.querySelector(arguments[0])', selector)
  return { wd, sessionId, run, click, present }
}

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
