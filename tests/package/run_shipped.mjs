// Runs a shipped form of the program, unpacked into a scratch folder, under a
// private Xvfb with a scratch HOME (the build must allow automation): its
// window opens, a template saved through the page lands in the expected data
// folder and nowhere else, nothing else is written beside the executable or
// into its folder tree, and closing the window ends the run with status 0.
//
// node run_shipped.mjs --program PATH --tree DIR --data DIR --home DIR --display-from N --send-delete PATH
//   --tree: the unpacked tree that holds the program (compared before and after)
//   --data: where the program must keep templates.json
//   --home: the scratch HOME of the run
//   --send-delete: the helper that closes a window as a window manager does
import { execFileSync } from 'node:child_process'
import { chmodSync, existsSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { parseArgs } from 'node:util'
import { TITLE, check, runTest, startWebDriver, scratchFolder, startXvfb, until } from '../smoke/harness.mjs'

const { values: opt } = parseArgs({
  options: {
    program: { type: 'string' },
    tree: { type: 'string' },
    data: { type: 'string' },
    home: { type: 'string' },
    'display-from': { type: 'string' },
    'send-delete': { type: 'string' },
  },
})
const work = scratchFolder('cp-shipped-')
const SAVE_TEMPLATE = 1146185816
const LIST_TEMPLATES = 2374765718

// Every file and folder under dir; files with size and modification time.
function snapshot(dir) {
  const found = new Map()
  const walk = (d) => {
    for (const entry of readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, entry.name)
      if (entry.isDirectory()) {
        found.set(path.relative(dir, p), 'folder')
        walk(p)
      } else {
        const st = statSync(p, { throwIfNoEntry: false })
        found.set(path.relative(dir, p), st ? `${st.size}:${st.mtimeMs}` : 'dangling')
      }
    }
  }
  walk(dir)
  return found
}

function filesNamed(dir, name) {
  return [...snapshot(dir).keys()].filter((p) => path.basename(p) === name).map((p) => path.join(dir, p))
}

async function main() {
  const before = snapshot(opt.tree)
  const wrapper = path.join(work, 'run.sh')
  writeFileSync(wrapper, `#!/bin/sh\n"${opt.program}" "$@"\necho $? > "${work}/exit-status"\n`)
  chmodSync(wrapper, 0o755)

  const first = Number(opt['display-from'])
  const xvfb = startXvfb(first, first + 20)
  await until('Xvfb', () => existsSync(xvfb.socket))
  // A fresh account: only HOME says where the operator's folders are.
  const env = { PATH: process.env.PATH, LANG: 'C.UTF-8', HOME: opt.home, DISPLAY: xvfb.display }
  const x = (...args) => execFileSync('xdotool', args, { env, encoding: 'utf8' }).trim()
  x('mousemove', '0', '0')

  const wd = await startWebDriver(env)
  const session = await wd('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] } } },
  })
  const sid = session.sessionId
  const run = (script) => wd('POST', `/session/${sid}/execute/sync`, { script, args: [] })
  const callFromPage = (id, args) =>
    wd('POST', `/session/${sid}/execute/async`, {
      script: `const done = arguments[arguments.length - 1];
       fetch('/__bridge/call', {method: 'POST', body: JSON.stringify({id: arguments[0], args: arguments[1]})})
         .then(async r => done({status: r.status, body: await r.text()}), e => done({error: String(e)}))`,
      args: [id, args],
    })

  try {
    const windowId = await until('the window', () => {
      try {
        return x('search', '--onlyvisible', '--name', TITLE).split('\n')[0]
      } catch {
        return ''
      }
    })
    check(Boolean(windowId), 'the window opens')
    await until('the page to mount', () => run('return document.querySelector("#app")?.children.length > 0'))

    const template = { name: '装箱测试', paperWidth: 297, paperHeight: 210, background: '#ffffff', fields: [] }
    const saved = await callFromPage(SAVE_TEMPLATE, [template])
    check(saved.status === 200, 'SaveTemplate through the page', JSON.stringify(saved))
    const listed = await callFromPage(LIST_TEMPLATES, [])
    check(listed.status === 200 && JSON.parse(listed.body).some((t) => t.name === template.name),
      'ListTemplates reads the template back', JSON.stringify(listed))

    const store = path.join(opt.data, 'templates.json')
    check(existsSync(store) && readFileSync(store, 'utf8').includes(template.name), `the template is in ${store}`)
    const elsewhere = [opt.home, opt.tree, work]
      .flatMap((d) => filesNamed(d, 'templates.json'))
      .filter((p) => p !== store)
    check(elsewhere.length === 0, 'no templates.json anywhere else', elsewhere.join(', '))

    execFileSync(opt['send-delete'], [windowId], { env })
    const status = await until('the program to exit', () => {
      const f = path.join(work, 'exit-status')
      return existsSync(f) && readFileSync(f, 'utf8').trim()
    })
    check(status === '0', 'exit status 0 after the window is closed', status)
  } finally {
    await wd('DELETE', `/session/${sid}`).catch(() => undefined)
  }

  // Only the data folder may have appeared in the tree (the portable layout
  // keeps it there); nothing else was added, changed or removed.
  const dataInTree = path.relative(opt.tree, opt.data)
  const outsideData = (p) => dataInTree.startsWith('..') || !(p === dataInTree || p.startsWith(dataInTree + path.sep))
  const after = snapshot(opt.tree)
  const changed = [...new Set([...before.keys(), ...after.keys()])]
    .filter((p) => before.get(p) !== after.get(p) && outsideData(p))
  check(changed.length === 0, 'nothing else written into the program’s tree', changed.join(', '))
}

await runTest(main, work)
