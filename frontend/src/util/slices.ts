// Long loops of the page (building a print job's sheets, checking 20,000
// records) run in slices that give the page back between them, so a click or
// a key is answered within a frame or two instead of after the whole loop.

/** Stops a sliced loop between two slices. */
export interface StopSignal {
  readonly stopped: boolean
}

export interface SliceOptions {
  /** How long one slice may run before the loop yields, in ms. */
  budgetMs?: number
  /** Called after each slice with the number of items done. */
  onProgress?: (done: number, total: number) => void
  signal?: StopSignal
  now?: () => number
  yieldToPage?: () => Promise<void>
}

/** A slice runs for about this long: well inside a frame at 60 Hz and far from a 100 ms freeze. */
export const SLICE_BUDGET_MS = 12

const channel = typeof MessageChannel !== 'undefined' ? new MessageChannel() : null
const waiting: (() => void)[] = []
if (channel) {
  channel.port1.onmessage = () => waiting.shift()?.()
  // Under Node (the unit tests) an open port would keep the process alive.
  ;(channel.port1 as { unref?: () => void }).unref?.()
}

/**
 * Lets the page handle input and paint before the loop goes on. A message
 * comes back sooner than a timer (which browsers hold back to 4 ms once
 * nested), and still after the input that is waiting.
 */
export function yieldToPage(): Promise<void> {
  return new Promise((resolve) => {
    if (!channel) {
      setTimeout(resolve, 0)
      return
    }
    waiting.push(resolve)
    channel.port2.postMessage(null)
  })
}

/**
 * Calls step(i) for i = 0 … total − 1, yielding to the page whenever a slice
 * has used its budget; each slice does at least one step. Resolves true when
 * every step ran, false when the signal stopped it first.
 */
export async function runInSlices(total: number, step: (i: number) => void, opts: SliceOptions = {}): Promise<boolean> {
  const budget = opts.budgetMs ?? SLICE_BUDGET_MS
  const now = opts.now ?? (() => performance.now())
  const pause = opts.yieldToPage ?? yieldToPage
  let i = 0
  while (i < total) {
    if (opts.signal?.stopped) return false
    const start = now()
    do {
      step(i++)
    } while (i < total && now() - start < budget)
    opts.onProgress?.(i, total)
    if (i < total) await pause()
  }
  return true
}

/**
 * Runs work(stop) until it says it is finished, yielding to the page between
 * calls; work asks stop() now and then and returns early once it is true (the
 * slice's budget is used up). Resolves true when finished, false when the
 * signal stopped it first.
 */
export async function runInSlicesUntil(
  work: (stop: () => boolean) => boolean,
  opts: SliceOptions = {},
): Promise<boolean> {
  const budget = opts.budgetMs ?? SLICE_BUDGET_MS
  const now = opts.now ?? (() => performance.now())
  const pause = opts.yieldToPage ?? yieldToPage
  for (;;) {
    if (opts.signal?.stopped) return false
    const start = now()
    if (work(() => now() - start >= budget)) return true
    await pause()
  }
}
