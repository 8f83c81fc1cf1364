// The real program's window keeps repainting after its first paint: under a
// private Xvfb (software rendering, as in virtual machines and remote
// desktops), without automation and with the program's own environment, text
// typed into the login form and the next screen both reach the screen.
// Screenshots are X window dumps compared pixel by pixel.
//
// node repaint.mjs --program PATH
import { execFileSync, spawn } from 'node:child_process'
import { copyFileSync } from 'node:fs'
import path from 'node:path'
import { parseArgs } from 'node:util'
import {
  TITLE,
  check,
  children,
  runTest,
  scratchFolder,
  sleep,
  startDisplay,
  until,
  visibleWindows,
  xdo,
} from './harness.mjs'

const { values: opt } = parseArgs({ options: { program: { type: 'string' } } })
const work = scratchFolder('cp-repaint-')

// The screen's pixels from an xwd dump of the root window
// (what is on the screen, not what the window's own buffer holds).
function grab(env) {
  const dump = execFileSync('xwd', ['-silent', '-root'], {
    env,
    maxBuffer: 64 << 20,
  })
  const headerSize = dump.readUInt32BE(0)
  const width = dump.readUInt32BE(16)
  const height = dump.readUInt32BE(20)
  const bitsPerPixel = dump.readUInt32BE(44)
  const bytesPerLine = dump.readUInt32BE(48)
  const colours = dump.readUInt32BE(76)
  return {
    width,
    height,
    bytesPerLine,
    bytesPerPixel: bitsPerPixel / 8,
    pixels: dump.subarray(headerSize + colours * 12),
  }
}

// Pixels that differ between two grabs within rows [top, bottom).
function changed(a, b, top = 0, bottom = Math.min(a.height, b.height)) {
  let n = 0
  for (let y = top; y < bottom; y++) {
    for (let x = 0; x < Math.min(a.width, b.width); x++) {
      const i = y * a.bytesPerLine + x * a.bytesPerPixel
      const j = y * b.bytesPerLine + x * b.bytesPerPixel
      if (a.pixels.compare(b.pixels, j, j + b.bytesPerPixel, i, i + a.bytesPerPixel) !== 0) n++
    }
  }
  return n
}

async function settled(env) {
  // The page is painted once two grabs a moment apart agree and are not blank.
  let last = grab(env)
  for (let i = 0; i < 60; i++) {
    await sleep(250)
    const next = grab(env)
    if (changed(last, next) === 0 && next.pixels.some((v) => v !== next.pixels[0])) return next
    last = next
  }
  return last
}

async function main() {
  const program = path.join(work, 'certificate-printer')
  copyFileSync(opt.program, program)
  const env = { ...(await startDisplay(260, 300)), LANG: 'zh_CN.UTF-8' }
  delete env.WEBKIT_DISABLE_DMABUF_RENDERER
  children.push(spawn(program, [], { env, stdio: 'ignore' }))
  const id = await until('the window', () => visibleWindows(env, '--name', TITLE)[0], 60000)
  await sleep(1500) // the login form's entrance

  // The e-mail box: the login card sits in the middle of the 900 x 620 window.
  const geometry = Object.fromEntries(
    xdo(env, 'getwindowgeometry', '--shell', id)
      .split('\n')
      .map((l) => l.split('=')),
  )
  const [left, top] = [Number(geometry.X), Number(geometry.Y)]
  const first = await settled(env)
  xdo(env, 'mousemove', String(left + 450), String(top + 266), 'click', '1')
  await sleep(300)
  xdo(env, 'type', '--delay', '40', 'operator@example.org')
  const typed = await settled(env)
  const inBox = changed(first, typed, top + 230, top + 305)
  check(inBox > 300, 'typed text reaches the screen', `${inBox} pixels changed in the e-mail box`)

  // 脱机使用: the whole window changes to the main frame.
  xdo(env, 'mousemove', String(left + 450), String(top + 510), 'click', '1')
  await sleep(1500)
  const next = await settled(env)
  const whole = changed(typed, next)
  check(whole > 50000, 'the next screen reaches the screen', `${whole} pixels changed`)
}

runTest(main, work)
