// The bridge server itself, without a browser: its test endpoints stay
// answerable whatever the calls are doing.
import assert from 'node:assert/strict'
import { after, before, describe, test } from 'node:test'
import { METHOD_IDS, startServer } from './lib.mjs'

describe('bridge server', () => {
  let server
  before(async () => {
    server = await startServer()
  })
  after(async () => {
    await server?.stop()
  })

  test('calls waiting for dialogs on every worker do not lock out the endpoint that answers them', async () => {
    const workers = 8
    const body = JSON.stringify({ id: METHOD_IDS.PrintService.ImportExcel, args: [] })
    const calls = Array.from({ length: workers }, () =>
      server.rawRequest('POST', '/__bridge/call', { headers: { 'Content-Type': 'text/plain' }, body }),
    )
    await server.waitForDialogs(workers)
    for (let i = 0; i < workers; i++) await server.queueDialog({ cancel: true })
    const answers = await Promise.all(calls)
    assert.deepEqual(
      answers.map((a) => a.status),
      Array(workers).fill(200),
    )
  })
})
