// A stand-in host for component tests: handlers by method identifier, replies
// shaped exactly like the real bridge's.
import { setTransport, type RawReply } from './runtime'

// Handlers declare the argument types they expect; `never` lets any of them in.
export type FakeHandler = (...args: never[]) => unknown

export interface FakeHost {
  calls: { id: number; args: unknown[] }[]
  opened: string[]
  restore(): void
}

export class FakeFailure {
  constructor(
    public message: string,
    public kind = 'RuntimeError',
  ) {}
}

export function installFakeHost(handlers: Record<number, FakeHandler>): FakeHost {
  const host: FakeHost = { calls: [], opened: [], restore: () => setTransport(null) }
  setTransport(async (path, body): Promise<RawReply> => {
    const req = JSON.parse(body)
    if (path.endsWith('/open')) {
      host.opened.push(req.url)
      return { status: 200, contentType: 'application/json', body: '{}' }
    }
    host.calls.push({ id: req.id, args: req.args })
    const h = handlers[req.id]
    if (!h) {
      return json(422, { kind: 'ReferenceError', message: `unknown method ${req.id}` })
    }
    try {
      const result = await (h as (...args: unknown[]) => unknown)(...req.args)
      if (result instanceof FakeFailure) return json(422, { kind: result.kind, message: result.message })
      if (typeof result === 'string') return { status: 200, contentType: 'text/plain; charset=utf-8', body: result }
      return json(200, result === undefined ? {} : result)
    } catch (e) {
      return json(422, { kind: 'RuntimeError', message: e instanceof Error ? e.message : String(e) })
    }
  })
  return host
}

function json(status: number, v: unknown): RawReply {
  return { status, contentType: 'application/json', body: JSON.stringify(v) }
}
