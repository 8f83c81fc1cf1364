import { afterEach, describe, expect, it } from 'vitest'
import { METHOD_IDS } from '../methods'
import { setTransport } from '../runtime'
import * as services from '../services'

// 32-bit FNV-1a over the name's UTF-8 bytes, as the host derives its identifiers.
function fnv1a32(text: string): number {
  let hash = 0x811c9dc5
  for (const byte of new TextEncoder().encode(text)) {
    hash ^= byte
    hash = Math.imul(hash, 0x01000193) >>> 0
  }
  return hash
}

const entries = Object.entries(METHOD_IDS).flatMap(([service, methods]) =>
  Object.entries(methods).map(([method, id]) => [`main.${service}.${method}`, id] as const),
)

describe('method identifiers', () => {
  it('hashes a known name as the host does', () => {
    // Reference values of FNV-1a (32-bit): the empty input is the offset basis.
    expect(fnv1a32('')).toBe(0x811c9dc5)
    expect(fnv1a32('a')).toBe(0xe40c292c)
    expect(fnv1a32('foobar')).toBe(0xbf9cf968)
  })

  it.each(entries)('%s is %i', (name, id) => {
    expect(id).toBe(fnv1a32(name))
  })

  afterEach(() => setTransport(null))

  it('backs every stub, and each stub calls its own method', async () => {
    const sent: number[] = []
    setTransport(async (_path, body) => {
      sent.push(JSON.parse(body).id)
      return { status: 200, contentType: 'application/json', body: '{}' }
    })
    const called: [string, number][] = []
    for (const [service, stubs] of Object.entries(services)) {
      for (const [method, stub] of Object.entries(stubs)) {
        await (stub as (...args: unknown[]) => Promise<unknown>)()
        called.push([`main.${service}.${method}`, sent.at(-1)!])
      }
    }
    expect(called.sort()).toEqual([...entries].sort())
  })
})
