// The page side of the bridge: one call operation over HTTP-like requests to
// the host's reserved path. Replies carry data only; nothing here evaluates script.
import { parseJsonInSlices } from '../util/jsonSlices'
import { SLICE_BUDGET_MS, yieldToPage } from '../util/slices'

export const CALL_PATH = '/__bridge/call'
export const OPEN_PATH = '/__bridge/open'
export const CLOSE_PATH = '/__bridge/close'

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

// Decoding a reply of megabytes in one go holds the page; it is decoded a
// piece at a time instead, giving the page back between pieces.
const DECODE_PIECE = 256 * 1024

async function readText(res: Response): Promise<string> {
  if (!res.body || typeof TextDecoder === 'undefined') return res.text()
  const reader = res.body.getReader()
  const decoder = new TextDecoder()
  const parts: string[] = []
  let sliceStart = performance.now()
  for (;;) {
    const { done, value } = await reader.read()
    if (done) break
    for (let at = 0; at < value.length; at += DECODE_PIECE) {
      parts.push(decoder.decode(value.subarray(at, at + DECODE_PIECE), { stream: true }))
      if (performance.now() - sliceStart > SLICE_BUDGET_MS) {
        await yieldToPage()
        sliceStart = performance.now()
      }
    }
  }
  parts.push(decoder.decode())
  return parts.join('')
}

const fetchTransport: Transport = async (path, body) => {
  const res = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body,
  })
  return {
    status: res.status,
    contentType: res.headers.get('Content-Type') ?? '',
    body: await readText(res),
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

function isJsonResult(reply: RawReply): boolean {
  return reply.status >= 200 && reply.status < 300 && reply.contentType.toLowerCase().startsWith('application/json')
}

export function decodeReply(reply: RawReply): unknown {
  if (reply.status >= 200 && reply.status < 300) {
    if (isJsonResult(reply)) {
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

/**
 * Like call, for a method whose result can be megabytes (a whole worksheet):
 * the result is parsed a slice at a time, so the page keeps answering.
 */
export async function callLarge(id: number, args: unknown[]): Promise<unknown> {
  const reply = await transport(CALL_PATH, JSON.stringify({ id, args }))
  return isJsonResult(reply) ? parseJsonInSlices(reply.body) : decodeReply(reply)
}

/** Asks the host to open an address in the default browser; not awaited by callers. */
export function openAddress(url: string): void {
  transport(OPEN_PATH, JSON.stringify({ url })).catch(() => undefined)
}

/**
 * What the host asks when the operator closes the window: `mayClose` answers
 * true to let it close at once, or false when it asks the operator first and
 * calls closeWindow() if they agree. The host evaluates a fixed script that
 * calls this hook; it passes no values in.
 */
export function onCloseRequest(mayClose: () => boolean): void {
  ;(window as unknown as { __cpCloseRequested?: () => boolean }).__cpCloseRequested = mayClose
}

/** Lets the host close the window the operator asked to close. */
export function closeWindow(): void {
  transport(CLOSE_PATH, '{}').catch(() => undefined)
}

/** Text of a rejected value, as the screens show it. */
export function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message
  return String(e)
}
