// Statuses matched to the rows by identity, and told apart where a row's
// values changed since its sheet went out; a run that jams puts exactly the
// sheets from the bad one on back into the run.
import { describe, expect, it } from 'vitest'
import type { PrintChunk, RecordStatus, Template } from '../../../api/types'
import { BatchPrint, type JobAnswer } from '../batchPrint'
import { firstColumnIdentity, rowKeys, StatusTable } from '../recordStatus'
import { resumeText } from '../useRecordStatus'
import type { Chunk } from '../printChunks'

const rows = Array.from({ length: 8 }, (_, i) => [`N${i + 1}`, `选手${i + 1}`, '100米'])

describe('the status table', () => {
  it('marks exactly the re-imported rows whose values changed as 已修改', () => {
    const before = new StatusTable(rows, firstColumnIdentity)
    const stored: RecordStatus[] = [
      ...before.set([0, 1, 2, 3], 'confirmed'),
      ...before.set([4], 'printed'),
      ...before.set([5], 'void'),
    ]
    // The corrected workbook: two printed rows changed, sorted differently, one row new.
    const corrected = rows.map((r) => [...r])
    corrected[1][1] = '选手二'
    corrected[4][2] = '跳远'
    corrected.reverse()
    corrected.push(['N9', '选手9', '100米'])
    const after = new StatusTable(corrected, firstColumnIdentity, stored)
    const byId = Object.fromEntries(corrected.map((r, i) => [r[0], after.statusOf(i)]))
    expect(byId).toEqual({
      N1: 'confirmed',
      N2: 'changed',
      N3: 'confirmed',
      N4: 'confirmed',
      N5: 'changed',
      N6: 'void',
      N7: 'unprinted',
      N8: 'unprinted',
      N9: 'unprinted',
    })
    expect(after.counts()).toEqual({ unprinted: 3, printed: 0, confirmed: 3, void: 1, changed: 2 })
    // Changed records are not confirmed: they print again with 只打印未确认的.
    expect(after.unconfirmedOf([0, 1, 2, 3, 4, 5, 6, 7, 8]).map((i) => corrected[i][0])).toEqual([
      'N8',
      'N7',
      'N6',
      'N5',
      'N2',
      'N9',
    ])
    expect(after.confirmedIn([0, 1, 2, 3, 4, 5, 6, 7, 8])).toBe(3)
  })

  it('keeps rows of one identity apart and finds the next unconfirmed one round the end', () => {
    expect(rowKeys([['张三'], ['李四'], ['张三'], ['张三']], firstColumnIdentity)).toEqual([
      '张三',
      '李四',
      '张三#2',
      '张三#3',
    ])
    const t = new StatusTable(rows, firstColumnIdentity)
    t.set([0, 1, 3, 6, 7], 'confirmed')
    expect(t.nextUnconfirmed(1)).toBe(2)
    expect(t.nextUnconfirmed(3)).toBe(4)
    expect(t.nextUnconfirmed(6)).toBe(2)
    t.set([2, 4, 5], 'confirmed')
    expect(t.nextUnconfirmed(0)).toBeNull()
    t.set([5], 'unprinted')
    expect(t.statusOf(5)).toBe('unprinted')
  })

  it('words the resume offer with the sheet it stopped at', () => {
    expect(resumeText({ sent: 3126, total: 5000 })).toBe('上次打印在第 3,127 张（共 5,000 张）中断，从这里继续？')
  })
})

describe('a run that jams', () => {
  const template: Template = {
    id: 't',
    name: '奖状',
    paperWidth: 297,
    paperHeight: 210,
    background: '',
    updatedAt: 0,
    fields: [],
  }

  // Runs 600 sheets in jobs of 100; the answers say from which run position a job went wrong.
  async function run(badFrom: Record<number, number>, stopAt?: number) {
    const root = document.createElement('div')
    document.body.appendChild(root)
    const sentRanges: string[] = []
    const asked: Chunk[] = []
    const list = Array.from({ length: 600 }, (_, i) => i)
    const batch = new BatchPrint(
      root,
      { template, rows: list.map((i) => [String(i)]), mapping: {}, list, printHeader: false, printPageNo: true },
      {
        chunkSize: 100,
        send: async (chunk: PrintChunk) => {
          sentRanges.push(/<title>奖状 (\d+–\d+) \/ 600<\/title>/.exec(chunk.document)![1])
          return { result: 'printed', dialogShown: chunk.showDialog, paperWidth: 297, paperHeight: 210 }
        },
        onChange: () => {},
        afterJob: async (job): Promise<JobAnswer> => {
          asked.push(job)
          const bad = badFrom[job.start]
          if (stopAt === job.start) return { from: bad ?? job.end, stop: true }
          return { from: bad ?? job.end }
        },
      },
    )
    const end = await batch.run()
    root.remove()
    return { end, sentRanges, asked }
  }

  it('of 600 with a jam at sheet 250 prints 250–600 again and nothing before it', async () => {
    const { end, sentRanges, asked } = await run({ 200: 249 })
    expect(sentRanges).toEqual(['1–100', '101–200', '201–300', '250–349', '350–449', '450–549', '550–600'])
    expect(asked.map((c) => `${c.start}-${c.end}`)).toEqual([
      '0-100',
      '100-200',
      '200-300',
      '249-349',
      '349-449',
      '449-549',
      '549-600',
    ])
    expect(end).toMatchObject({ phase: 'done', sent: 600, total: 600 })
  })

  it('stopped at the question ends with the sheets before the bad one counted', async () => {
    const { end, sentRanges } = await run({ 200: 249 }, 200)
    expect(sentRanges).toEqual(['1–100', '101–200', '201–300'])
    expect(end).toMatchObject({ phase: 'cancelled', sent: 249 })
  })
})
