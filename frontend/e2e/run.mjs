// Runs every browser test (frontend/e2e/**/*.e2e.mjs) with node's own test
// runner, one file at a time, and prints its summary.
// Needs the bridge server: $CP_BUILD_DIR/tools/bridge-server (CP_BUILD_DIR
// defaults to ../build from frontend/; scripts/test.sh sets it).

import { spawnSync } from 'node:child_process'
import { existsSync, readdirSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { serverBinary } from './lib.mjs'

const here = path.dirname(fileURLToPath(import.meta.url))

function findTests(dir) {
  return readdirSync(dir, { withFileTypes: true })
    .flatMap((e) => {
      const p = path.join(dir, e.name)
      if (e.isDirectory()) return e.name === 'node_modules' ? [] : findTests(p)
      return e.name.endsWith('.e2e.mjs') ? [p] : []
    })
    .sort()
}

if (!existsSync(serverBinary)) {
  console.error(`bridge-server not found at ${serverBinary}; build it (target bridge-server) or set CP_BUILD_DIR`)
  process.exit(1)
}
const files = findTests(here)
if (files.length === 0) {
  console.error('no browser tests found')
  process.exit(1)
}
const result = spawnSync(
  process.execPath,
  ['--test', '--test-concurrency=1', '--test-timeout=120000', '--test-reporter=spec', ...files],
  { stdio: 'inherit', env: process.env },
)
process.exit(result.status ?? 1)
