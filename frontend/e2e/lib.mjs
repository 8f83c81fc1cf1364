// Shared helpers for the browser tests: the bridge server with a fresh data
// directory, Debian's Chromium through playwright-core, the page, the scripted
// desktop's answers and records, and page modules loaded from source.
//
// The bridge server is $CP_BUILD_DIR/tools/bridge-server (CP_BUILD_DIR defaults
// to ../build relative to frontend/). run.mjs sets CP_BUILD_DIR.
//
//   const s = await startSession()          // server + browser + page at "/"
//   await s.page.evaluate(...)
//   await s.close()

import { spawn } from 'node:child_process'
import { mkdtemp, readFile, rm } from 'node:fs/promises'
import http from 'node:http'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import ts from 'typescript'

const here = path.dirname(fileURLToPath(import.meta.url))
export const frontendDir = path.resolve(here, '..')
export const buildDir = path.resolve(process.env.CP_BUILD_DIR ?? path.join(frontendDir, '..', 'build'))
export const serverBinary = path.join(buildDir, 'tools', 'bridge-server')

const CHROMIUM = '/usr/bin/chromium'
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]

/** A new empty directory under the system's temporary folder. */
export async function freshDataDir(prefix = 'cp-e2e-') {
  return mkdtemp(path.join(tmpdir(), prefix))
}

/**
 * Starts bridge-server on a free port with its own data directory (fresh
 * unless given). Resolves once it listens.
 */
export async function startServer({ dataDir } = {}) {
  const ownDir = !dataDir
  dataDir = dataDir ?? (await freshDataDir())
  const child = spawn(serverBinary, ['--data-dir', dataDir, '--port', '0'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  let stderr = ''
  child.stderr.on('data', (d) => (stderr += d))
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`bridge-server did not start: ${stderr}`)), 10000)
    child.once('error', (e) => {
      clearTimeout(timer)
      reject(new Error(`cannot start ${serverBinary}: ${e.message}`))
    })
    child.once('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`bridge-server exited with ${code}: ${stderr}`))
    })
    createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer)
      const m = /^listening on (http:\/\/127\.0\.0\.1:(\d+)\/)$/.exec(line)
      if (m) resolve(m[1])
      else reject(new Error(`unexpected first line from bridge-server: ${line}`))
    })
  })
  child.removeAllListeners('exit')
  const port = Number(new URL(url).port)

  const getJson = async (what) => {
    const res = await fetch(url + '__test/' + what)
    if (!res.ok) throw new Error(`GET /__test/${what}: ${res.status}`)
    return res.json()
  }

  return {
    url,
    port,
    dataDir,
    process: child,
    /** Queues the answer of the next dialog: {path}, {cancel: true} or {error}. */
    async queueDialog(answer) {
      const res = await fetch(url + '__test/dialog', { method: 'POST', body: JSON.stringify(answer) })
      if (res.status !== 204) throw new Error(`POST /__test/dialog: ${res.status} ${await res.text()}`)
    },
    dialogs: () => getJson('dialogs'),
    prints: () => getJson('prints'),
    /** Answers the next print job of a batch: 'printed', 'cancelled', or {result: 'failed', error}. */
    async answerPrint(answer = 'printed') {
      const body = typeof answer === 'string' ? { result: answer } : answer
      const res = await fetch(url + '__test/print', { method: 'POST', body: JSON.stringify(body) })
      if (res.status !== 204) throw new Error(`POST /__test/print: ${res.status} ${await res.text()}`)
    },
    /** The print jobs of batches so far, each {paperWidth, paperHeight, showDialog, document}. */
    printJobs: () => getJson('print-jobs'),
    /** Waits until at least n print jobs have been asked for; gives them all. */
    async waitForPrintJobs(n, timeoutMs = 20000) {
      const until = Date.now() + timeoutMs
      for (;;) {
        const list = await getJson('print-jobs')
        if (list.length >= n) return list
        if (Date.now() > until) throw new Error(`expected ${n} print jobs, saw ${list.length}`)
        await new Promise((r) => setTimeout(r, 50))
      }
    },
    opened: () => getJson('opened'),
    /** Waits until at least n dialogs have been asked; gives them all. */
    async waitForDialogs(n, timeoutMs = 10000) {
      const until = Date.now() + timeoutMs
      for (;;) {
        const list = await getJson('dialogs')
        if (list.length >= n) return list
        if (Date.now() > until) throw new Error(`expected ${n} dialogs, saw ${list.length}`)
        await new Promise((r) => setTimeout(r, 50))
      }
    },
    /** A raw request with chosen headers (fetch cannot set Host). */
    rawRequest(method, pathName, { headers = {}, body = '' } = {}) {
      return new Promise((resolve, reject) => {
        const req = http.request(
          { host: '127.0.0.1', port, method, path: pathName, headers: { Host: `127.0.0.1:${port}`, ...headers } },
          (res) => {
            let data = ''
            res.setEncoding('utf8')
            res.on('data', (d) => (data += d))
            res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: data }))
          },
        )
        req.on('error', reject)
        req.end(body)
      })
    },
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once('exit', r))
        child.kill('SIGTERM')
        await exited
      }
      if (ownDir) await rm(dataDir, { recursive: true, force: true })
    },
  }
}

/** Debian's Chromium, headless, with a fresh profile; close() removes the profile. */
export async function launchBrowser() {
  const profile = await freshDataDir('cp-chromium-')
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
  })
  return {
    context,
    async close() {
      await context.close()
      await rm(profile, { recursive: true, force: true })
    },
  }
}

/** A new page at the server's pathName, loaded. */
export async function openPage(browser, server, pathName = '/') {
  const page = await browser.context.newPage()
  await page.goto(new URL(pathName, server.url).href)
  return page
}

const moduleCache = new Map()

async function transpiled(file) {
  if (!moduleCache.has(file)) {
    const source = await readFile(file, 'utf8')
    let js = ts.transpileModule(source, {
      compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
    }).outputText
    // Relative imports of the source tree carry no extension; the browser needs one.
    js = js.replace(/(from\s+['"])(\.{1,2}\/[^'"]+?)(['"])/g, (m, a, spec, b) =>
      /\.[cm]?js$/.test(spec) ? m : `${a}${spec}.js${b}`,
    )
    moduleCache.set(file, js)
  }
  return moduleCache.get(file)
}

/** A module of the page's source without imports of its own (e.g. 'src/api/methods.ts'), loaded in node. */
export async function sourceModule(rel) {
  const js = await transpiled(path.resolve(frontendDir, rel))
  return import(`data:text/javascript;base64,${Buffer.from(js).toString('base64')}`)
}

/** The host's method identifiers, from the page's own table. */
export const { METHOD_IDS } = await sourceModule('src/api/methods.ts')

/**
 * Lets the page import the page's own TypeScript modules from source at
 * `/__e2e/<path below frontend/>.js`, same origin (so the page's security
 * policy allows them); e.g. `await import('/__e2e/src/api/services.js')`
 * inside page.evaluate. These requests never reach the server.
 */
export async function exposeSourceModules(page, server) {
  await page.route(new URL('/__e2e/**', server.url).href, async (route) => {
    const rel = new URL(route.request().url()).pathname.slice('/__e2e/'.length).replace(/\.js$/, '.ts')
    const file = path.resolve(frontendDir, rel)
    if (!file.startsWith(frontendDir + path.sep)) return route.fulfill({ status: 404, body: '' })
    try {
      await route.fulfill({ status: 200, contentType: 'text/javascript; charset=utf-8', body: await transpiled(file) })
    } catch {
      await route.fulfill({ status: 404, body: '' })
    }
  })
}

/**
 * Calls a host method through the page's own stub (src/api/services.ts), in
 * the page; gives {ok: true, value} or, on rejection, {ok: false, name,
 * message, cause, isError, isTypeError, isReferenceError}. The page needs
 * exposeSourceModules (startSession does it). With service null, `method` is
 * a raw method identifier handed to the runtime's call operation.
 */
export async function callInPage(page, service, method, ...args) {
  return page.evaluate(
    async ([service, method, args]) => {
      const services = await import('/__e2e/src/api/services.js')
      const runtime = await import('/__e2e/src/api/runtime.js')
      try {
        const value = service === null ? await runtime.call(method, args) : await services[service][method](...args)
        return { ok: true, value }
      } catch (e) {
        return {
          ok: false,
          isError: e instanceof Error,
          isTypeError: e instanceof TypeError,
          isReferenceError: e instanceof ReferenceError,
          name: e?.name,
          message: e?.message,
          cause: e?.cause,
        }
      }
    },
    [service, method, args],
  )
}

/** Server, browser and a page at "/" with source modules exposed; one close() for all. */
export async function startSession({ dataDir } = {}) {
  const server = await startServer({ dataDir })
  let browser
  try {
    browser = await launchBrowser()
    const page = await browser.context.newPage()
    await exposeSourceModules(page, server)
    await page.goto(server.url)
    return {
      server,
      browser,
      page,
      async close() {
        await browser.close()
        await server.stop()
      },
    }
  } catch (e) {
    await browser?.close()
    await server.stop()
    throw e
  }
}
