// Closing the real program's window with unsaved template edits, the way a
// window manager's close button does (WM_DELETE_WINDOW), under a private Xvfb:
//   the question that leaving the editor asks shows and the window stays;
//   继续编辑 keeps it open (also past the time the page has to answer);
//   离开 closes it and the program exits with 0;
//   a page that never answers does not keep the window open.
// Closing with nothing unsaved is the smoke test's last step.
//
// node close_question.mjs --program PATH --send-delete PATH
import { execFileSync } from 'node:child_process'
import { chmodSync, copyFileSync, existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { parseArgs } from 'node:util'
import {
  TITLE,
  check,
  runTest,
  scratchFolder,
  sleep,
  startDisplay,
  startSession,
  until,
  visibleWindows,
} from './harness.mjs'

const { values: opt } = parseArgs({ options: { program: { type: 'string' }, 'send-delete': { type: 'string' } } })
const work = scratchFolder('cp-close-')
const statusFile = path.join(work, 'exit-status')

// The program in a scratch folder (its data folder lies beside it), through a
// wrapper that keeps its exit status.
function wrapper() {
  const program = path.join(work, 'certificate-printer')
  copyFileSync(opt.program, program)
  const file = path.join(work, 'run.sh')
  writeFileSync(file, `#!/bin/sh\n"${program}" "$@"\necho $? > "${statusFile}"\n`)
  chmodSync(file, 0o755)
  return file
}

const exited = () => existsSync(statusFile) && readFileSync(statusFile, 'utf8').trim()

// A session on the editor of a new template whose name was changed: unsaved edits.
async function openEditedTemplate(env, binary) {
  const step = (what) => process.env.CP_DEBUG && console.log('..', what)
  rmSync(statusFile, { force: true })
  const session = await startSession(env, binary)
  const windowId = await until('the window', () => visibleWindows(env, '--name', TITLE)[0])
  await until('the login screen', () => session.present('.offline-btn'))
  step('login')
  await session.click('.offline-btn')
  step('menu')
  await until('the menu', () => session.present('.nav-item'))
  await session.run(`[...document.querySelectorAll('.nav-item')].find((b) => b.textContent.includes('配置模板')).click()`)
  await until('the template list', () => session.present('.btn-create'))
  step('create')
  await session.click('.btn-create')
  step('edit')
  await until('the editor', () => session.present('.name-input'))
  await session.run(`const box = document.querySelector('.name-input');
                     box.value = '未保存的名字';
                     box.dispatchEvent(new Event('input'))`)
  return { ...session, windowId }
}

const closeButton = (env, windowId) => execFileSync(opt['send-delete'], [windowId], { env })

async function main() {
  const env = await startDisplay(380, 420)
  const binary = wrapper()

  const s = await openEditedTemplate(env, binary)
  closeButton(env, s.windowId)
  await until('the question', () => s.present('.leave-dialog'), 10000)
  check(
    (await s.run(`return document.querySelector('.leave-dialog .modal-title')?.textContent`)) ===
      '有未保存的修改，确定离开吗？',
    'closing the window asks the question of leaving the editor',
  )
  check(visibleWindows(env, '--name', TITLE).includes(s.windowId) && !exited(), 'the window stays while it is asked')

  await s.click('.leave-stay')
  await until('the question to close', async () => !(await s.present('.leave-dialog')))
  await sleep(4500) // past the time the page has to answer the host
  check(
    visibleWindows(env, '--name', TITLE).includes(s.windowId) && !exited(),
    '继续编辑 keeps the window open',
  )
  check((await s.run(`return document.querySelector('.name-input').value`)) === '未保存的名字', 'with the edits')

  closeButton(env, s.windowId)
  await until('the question again', () => s.present('.leave-dialog'), 10000)
  // The window may be gone before the driver hears back from the click.
  await s.click('.leave-go').catch(() => undefined)
  const status = await until('the program to exit', exited, 15000)
  check(status === '0', '离开 closes the window; exit status 0', status)
  check(!existsSync(path.join(work, 'data', 'templates.json')), 'the unsaved template was not saved')
  await s.wd('DELETE', `/session/${s.sessionId}`).catch(() => undefined)

  // A page that is stuck: the host does not wait for it for good.
  const stuck = await openEditedTemplate(env, binary)
  await stuck.run(`setTimeout(() => { const end = Date.now() + 60000; while (Date.now() < end); }, 200)`)
  await sleep(500)
  const asked = Date.now()
  closeButton(env, stuck.windowId)
  const stuckStatus = await until('the program to exit', exited, 20000)
  const seconds = (Date.now() - asked) / 1000
  check(stuckStatus === '0' && seconds < 10, `a page that does not answer lets the window close (${seconds.toFixed(1)} s)`)
  await stuck.wd('DELETE', `/session/${stuck.sessionId}`).catch(() => undefined)
}

await runTest(main, work)
