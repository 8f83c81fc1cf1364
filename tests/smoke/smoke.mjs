// Smoke test of the real program under a private Xvfb, driven by
// WebKitWebDriver (the build must allow automation):
//   it starts and shows its 900 × 620 window, serves the page from memory,
//   answers bridge calls made by the page, shows the open-file dialog while
//   other calls go on, hands PrintCertificates to the
//   active window, and exits with status 0 when its window is closed.
//
// node smoke.mjs --program PATH --send-delete PATH --workbook FILE.xlsx [--print-to-file]
import { execFileSync } from 'node:child_process'
import { chmodSync, copyFileSync, existsSync, readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { parseArgs } from 'node:util'
import { TITLE, check, children, runTest, startWebDriver, scratchFolder, sleep, startXvfb as startXvfbIn, until } from './harness.mjs'

const { values: opt } = parseArgs({
  options: {
    program: { type: 'string' },
    'send-delete': { type: 'string' },
    workbook: { type: 'string' },
    'print-to-file': { type: 'boolean' },
  },
})
const work = scratchFolder('cp-smoke-')

const startXvfb = () => startXvfbIn(150, 200)

function x(cmd, args, env) {
  return execFileSync(cmd, args, { env, encoding: 'utf8' }).trim()
}

async function main() {
  // The program's data folder lies beside its executable: run a copy in a
  // scratch folder, through a wrapper that keeps its exit status.
  const program = path.join(work, 'certificate-printer')
  copyFileSync(opt.program, program)
  const wrapper = path.join(work, 'run.sh')
  writeFileSync(wrapper, `#!/bin/sh\n"${program}" "$@"\necho $? > "${work}/exit-status"\n`)
  chmodSync(wrapper, 0o755)

  const xvfb = startXvfb()
  await until('Xvfb', () => existsSync(xvfb.socket))
  const env = { ...process.env, DISPLAY: xvfb.display }
  delete env.WAYLAND_DISPLAY
  x('xdotool', ['mousemove', '0', '0'], env) // the pointer must not give the window focus

  const wd = await startWebDriver(env)

  const session = await wd('POST', '/session', {
    capabilities: {
      alwaysMatch: { 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } },
    },
  })
  const sid = session.sessionId
  const run = (script, args = []) => wd('POST', `/session/${sid}/execute/sync`, { script, args })
  const runAsync = (script, args = []) => wd('POST', `/session/${sid}/execute/async`, { script, args })
  const callFromPage = (id, args) =>
    runAsync(
      `const done = arguments[arguments.length - 1];
       fetch('/__bridge/call', {method: 'POST', body: JSON.stringify({id: arguments[0], args: arguments[1]})})
         .then(async r => done({status: r.status, type: r.headers.get('Content-Type'), body: await r.text()}),
               e => done({error: String(e)}))`,
      [id, args],
    )

  try {
    // The window: shown once the page has loaded, 900 × 620, centred.
    const windowId = await until('the window', () => {
      try {
        return x('xdotool', ['search', '--onlyvisible', '--name', TITLE], env).split('\n')[0]
      } catch {
        return ''
      }
    })
    const geometry = x('xdotool', ['getwindowgeometry', windowId], env)
    check(/Geometry: 900x620/.test(geometry), 'window is 900 × 620', geometry)
    check(/Position: 190,90/.test(geometry), 'window is centred on the 1280 × 800 screen', geometry)

    // The page, served from memory.
    check((await wd('GET', `/session/${sid}/url`)) === 'app://localhost/', 'start page is app://localhost/')
    await until('the page to mount', () => run('return document.querySelector("#app")?.children.length > 0'))
    check((await wd('GET', `/session/${sid}/title`)) === 'Varnelo运动助手', 'document title')
    const missing = await runAsync(
      `const done = arguments[0]; fetch('/missing.js').then(r => done(r.status), e => done(String(e)))`,
    )
    check(missing === 404, 'a missing page file answers 404', String(missing))

    // Bridge calls from the page, two at once.
    const [address, list] = await Promise.all([callFromPage(1954739439, []), callFromPage(2374765718, [])])
    check(address.status === 200 && /^text\/plain/.test(address.type) && /^http:\/\//.test(address.body),
      'GetServerURL answers with text', JSON.stringify(address))
    check(list.status === 200 && /^application\/json/.test(list.type) && list.body === '[]',
      'ListTemplates answers with JSON', JSON.stringify(list))
    const wrong = await callFromPage(3187970530, [])
    check(wrong.status !== 200 && JSON.parse(wrong.body).kind === 'TypeError', 'argument errors reach the page',
      JSON.stringify(wrong))

    // The open-file dialog runs on the UI thread while the calling worker
    // waits; other calls keep being answered. xdotool picks the file.
    const importing = callFromPage(4092992750, [])
    const dialogId = await until('the open-file dialog', () => {
      try {
        const ids = x('xdotool', ['search', '--onlyvisible', '--classname', 'certificate-printer'], env).split('\n')
        return ids.find((id) => id && id !== windowId) ?? ''
      } catch {
        return ''
      }
    })
    const whileOpen = await callFromPage(2374765718, [])
    check(whileOpen.status === 200, 'ListTemplates is answered while the dialog is open', JSON.stringify(whileOpen))
    x('xdotool', ['windowfocus', '--sync', dialogId], env)
    await sleep(200)
    const onDialog = await callFromPage(1534658741, [297, 210])
    check(onDialog.status !== 200 && JSON.parse(onDialog.body).message === '无法获取当前窗口',
      'PrintCertificates refuses while the current window is the dialog', JSON.stringify(onDialog))
    x('xdotool', ['key', '--clearmodifiers', 'ctrl+l'], env)
    await sleep(300)
    x('xdotool', ['type', '--delay', '5', opt.workbook], env)
    await sleep(300)
    x('xdotool', ['key', 'Return'], env)
    const imported = await importing
    const table = imported.status === 200 ? JSON.parse(imported.body) : null
    check(table !== null && table.fileName === path.basename(opt.workbook) && Array.isArray(table.headers),
      'ImportExcel returns the workbook chosen in the dialog', JSON.stringify(imported).slice(0, 300))

    // PrintCertificates hands the print to the window activated most
    // recently, here the main window again. In builds that print to a file the
    // sheet lands beside the executable, on the paper asked for, without margins.
    x('xdotool', ['windowfocus', '--sync', windowId], env)
    await until('the window to become active', async () => (await run('return document.hasFocus()')) === true)
    await run(`const sheet = document.createElement('div');
               sheet.className = 'print-root';
               sheet.textContent = 'smoke';
               document.body.appendChild(sheet)`)
    const printed = await callFromPage(1534658741, [297, 210])
    check(printed.status === 200 && printed.body === '{}', 'PrintCertificates on the active window',
      JSON.stringify(printed))
    if (opt['print-to-file']) {
      const pdf = path.join(work, 'printed.pdf')
      await until('the printed PDF', () => existsSync(pdf) && readFileSync(pdf).includes('%%EOF'), 20000)
      const info = x('pdfinfo', [pdf], env)
      const size = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(info)
      const mm = size ? [size[1], size[2]].map((p) => Math.round((Number(p) * 25.4) / 72)) : []
      check(mm[0] === 297 && mm[1] === 210, 'printed on 297 × 210 mm paper', info)
    }

    // Browser shortcuts are off, editing keys are not.
    await run('window.__stillHere = true; document.querySelector("input").focus()')
    x('xdotool', ['type', '--delay', '5', 'ab@c.org'], env)
    x('xdotool', ['key', '--clearmodifiers', 'ctrl+a', 'ctrl+x', 'ctrl+v', 'ctrl+v', 'F5', 'ctrl+r', 'ctrl+plus'], env)
    await sleep(500)
    const state = await run('return [window.__stillHere, document.querySelector("input").value]')
    check(state[0] === true && state[1] === 'ab@c.orgab@c.org', 'editing keys work; no reload', JSON.stringify(state))

    // Closing the window the way a window manager does ends the run with 0.
    x(opt['send-delete'], [windowId], env)
    const status = await until('the program to exit', () => {
      const f = path.join(work, 'exit-status')
      return existsSync(f) && readFileSync(f, 'utf8').trim()
    })
    check(status === '0', 'exit status 0 after the window is closed', status)
    check(!existsSync(path.join(work, 'data')), 'nothing was written to the data folder')
  } finally {
    await wd('DELETE', `/session/${sid}`).catch(() => undefined)
  }
}

await runTest(main, work)
