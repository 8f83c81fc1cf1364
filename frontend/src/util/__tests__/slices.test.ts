import { describe, expect, it } from 'vitest'
import { runInSlices } from '../slices'
import { chunksOf } from '../../features/print/printChunks'

// A clock that each step moves on by `stepMs`, and a yield that records where it happened.
function harness(stepMs: number) {
  let t = 0
  const yields: number[] = []
  const done: number[] = []
  return {
    now: () => t,
    step: (i: number) => {
      done.push(i)
      t += stepMs
    },
    yieldToPage: async () => {
      yields.push(done.length)
    },
    yields,
    done,
  }
}

describe('runInSlices', () => {
  it.each([
    // steps of 4 ms in slices of 12 ms: three steps a slice
    [10, 4, 12, [3, 6, 9]],
    // a step longer than the budget still makes progress, one per slice
    [3, 20, 12, [1, 2]],
    // everything fits in one slice: no yield at all
    [5, 1, 12, []],
  ])('%i steps of %i ms, budget %i ms, yield after %j', async (total, stepMs, budgetMs, expected) => {
    const h = harness(stepMs)
    const progress: number[] = []
    const finished = await runInSlices(total, h.step, {
      budgetMs,
      now: h.now,
      yieldToPage: h.yieldToPage,
      onProgress: (n) => progress.push(n),
    })
    expect(finished).toBe(true)
    expect(h.done).toEqual(Array.from({ length: total }, (_, i) => i))
    expect(h.yields).toEqual(expected)
    expect(progress).toEqual([...expected, total])
  })

  it('stops between slices when the signal says so', async () => {
    const h = harness(4)
    const signal = { stopped: false }
    const finished = await runInSlices(100, h.step, {
      budgetMs: 12,
      now: h.now,
      yieldToPage: async () => {
        signal.stopped = true
      },
      signal,
    })
    expect(finished).toBe(false)
    expect(h.done).toHaveLength(3)
  })

  it('does nothing for nothing', async () => {
    expect(await runInSlices(0, () => expect.unreachable())).toBe(true)
  })
})

describe('chunksOf', () => {
  it.each([
    [0, 200, []],
    [
      450,
      200,
      [
        [0, 200],
        [200, 400],
        [400, 450],
      ],
    ],
    [
      400,
      200,
      [
        [0, 200],
        [200, 400],
      ],
    ],
    [1, 200, [[0, 1]]],
  ])('%i certificates in jobs of %i', (total, size, expected) => {
    expect(chunksOf(total, size).map((c) => [c.start, c.end])).toEqual(expected)
  })
})
