// The page side of the bridge: one call operation over HTTP-like requests to
// the host's reserved path. Replies carry data only; nothing here evaluates script.

export const CALL_PATH = '/__bridge/call'
export const OPEN_PATH = '/__bridge/open'

export interface FailureRecord {
  kind: string
  message: string
  cause?: unknown
}

export interface RawReply {
  status: number
  contentType: string
  body: string
}

export type Transport = (path: string, body: string) => Promise<RawReply>

const fetchTransport: Transport = async (path, body) => {
  const res = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body,
  })
  return {
    status: res.status,
    contentType: res.headers.get('Content-Type') ?? '',
    body: await res.text(),
  }
}

let transport: Transport = fetchTransport

/** Replaces the carrier; component tests use this to talk to a fake host. */
export function setTransport(t: Transport | null): void {
  transport = t ?? fetchTransport
}

function isFailureRecord(v: unknown): v is FailureRecord {
  return (
    typeof v === 'object' &&
    v !== null &&
    typeof (v as FailureRecord).kind === 'string' &&
    typeof (v as FailureRecord).message === 'string'
  )
}

export function errorFromFailure(f: FailureRecord): Error {
  const options = f.cause === undefined ? undefined : { cause: f.cause }
  switch (f.kind) {
    case 'TypeError':
      return new TypeError(f.message, options)
    case 'ReferenceError':
      return new ReferenceError(f.message, options)
    case 'RuntimeError': {
      const e = new Error(f.message, options)
      e.name = 'RuntimeError'
      return e
    }
    default:
      return new Error(f.message, options)
  }
}

export function decodeReply(reply: RawReply): unknown {
  if (reply.status >= 200 && reply.status < 300) {
    if (reply.contentType.toLowerCase().startsWith('application/json')) {
      return JSON.parse(reply.body)
    }
    return reply.body
  }
  let record: unknown
  try {
    record = JSON.parse(reply.body)
  } catch {
    // Not a failure record: the reply's text is the message.
  }
  if (isFailureRecord(record)) throw errorFromFailure(record)
  throw new Error(reply.body)
}

/** Calls a host method by its identifier; resolves with its result. */
export async function call(id: number, args: unknown[]): Promise<unknown> {
  const reply = await transport(CALL_PATH, JSON.stringify({ id, args }))
  return decodeReply(reply)
}

/** Asks the host to open an address in the default browser; not awaited by callers. */
export function openAddress(url: string): void {
  transport(OPEN_PATH, JSON.stringify({ url })).catch(() => undefined)
}

/** Text of a rejected value, as the screens show it. */
export function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message
  return String(e)
}
