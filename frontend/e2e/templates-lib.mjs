// Helpers of the template screens' browser tests: a bridge server with a
// chosen store, and the way from the login screen to the template list.
import { readFileSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { launchBrowser, startServer } from './lib.mjs'

export function field(id, name, over = {}) {
  return {
    id,
    name,
    content: '',
    x: 20,
    y: 20,
    fontSize: 16,
    bold: false,
    color: '#000000',
    align: 'left',
    width: 0,
    fontFamily: '',
    ...over,
  }
}

export function template(id, name, over = {}) {
  return { id, name, paperWidth: 210, paperHeight: 297, background: '', fields: [], updatedAt: 0, ...over }
}

export const storeFile = (dataDir) => path.join(dataDir, 'templates.json')

/** The store as the services wrote it; [] before the first write. */
export function readStore(dataDir) {
  try {
    return JSON.parse(readFileSync(storeFile(dataDir), 'utf8'))
  } catch (e) {
    if (e.code === 'ENOENT') return []
    throw e
  }
}

/** Server and browser; `templates`, when given, is the store the server starts with. */
export async function startTemplatesEnv(templates) {
  const server = await startServer()
  if (templates) writeFileSync(storeFile(server.dataDir), JSON.stringify(templates, null, 2))
  let browser
  try {
    browser = await launchBrowser()
  } catch (e) {
    await server.stop()
    throw e
  }
  return {
    server,
    browser,
    dataDir: server.dataDir,
    async close() {
      await browser.close()
      await server.stop()
    },
  }
}

/** A new page, offline, on the template list once it has loaded. */
export async function openTemplateList(env) {
  const page = await env.browser.context.newPage()
  await page.setViewportSize({ width: 900, height: 620 })
  await page.goto(env.server.url)
  await page.click('.offline-btn')
  await page.click('.nav-item:has-text("配置模板")')
  await page.waitForSelector('.tpl-list')
  await page.waitForFunction(() => !document.querySelector('.tpl-list .loading'))
  return page
}
