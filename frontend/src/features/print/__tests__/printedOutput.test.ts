// The documents the printer and the PDF export receive, held as they stand:
// any change to how a sheet is built shows here as a changed snapshot.
import { describe, expect, it } from 'vitest'
import { BatchPrint, type BatchJob } from '../batchPrint'
import { calibrationDocument } from '../calibration'
import { TextMeasurer } from '../../../certificate/textWidth'
import type { PrintChunk, Template } from '../../../api/types'
import { field } from '../../../testing/fixtures'

const plain: Template = {
  id: 'plain',
  name: '奖状',
  paperWidth: 297,
  paperHeight: 210,
  background: '',
  updatedAt: 0,
  fields: [field('name', { x: 120.5, y: 80, fontSize: 28 }), field('event', { y: 110, content: '示例项目' })],
}

const dressed: Template = {
  id: 'dressed',
  name: '成绩证书 <决赛> & "A"',
  paperWidth: 210,
  paperHeight: 148.5,
  background: '#fef3c7',
  backgroundImage: 'sheet.png',
  updatedAt: 0,
  fields: [
    field('name', { width: 40, align: 'center', bold: true, color: '#c00000', fontSize: 24, shrinkToFit: true }),
    field('school', { x: 150, width: 50, align: 'right', fontFamily: 'KaiTi, serif' }),
    field('note', { x: -5, y: 140, content: '第一行\n第二行 <b>' }),
  ],
}

const rows = [
  ['张三', '第一中学', '100米'],
  ['欧阳维克多利亚', '实验学校 & 附属 <小学>', ''],
  ['', '', ''],
  ['李四', '', '跳远\n决赛'],
]

async function documentsOf(job: BatchJob, chunkSize: number): Promise<string[]> {
  const root = document.createElement('div')
  root.className = 'print-root'
  document.body.appendChild(root)
  const sent: string[] = []
  const run = new BatchPrint(root, job, {
    send: async (chunk: PrintChunk) => {
      sent.push(chunk.document)
      return { result: 'printed', dialogShown: chunk.showDialog, paperWidth: chunk.paperWidth, paperHeight: 0 }
    },
    onChange: () => {},
    chunkSize,
  })
  const end = await run.run()
  root.remove()
  expect(end.phase).toBe('done')
  return sent
}

describe('the printed documents', () => {
  it('of a plain template, mapped and unmapped fields', async () => {
    const docs = await documentsOf(
      {
        template: plain,
        rows,
        mapping: { name: 0 },
        list: [0, 1, 3],
        printHeader: false,
        printPageNo: false,
      },
      200,
    )
    expect(docs).toMatchSnapshot()
  })

  it('with header, page numbers, offset, picture and shrinking text, in two jobs', async () => {
    const docs = await documentsOf(
      {
        template: dressed,
        rows,
        mapping: { name: 0, school: 1, note: 2 },
        list: [0, 1, 2, 3],
        printHeader: true,
        printPageNo: true,
        offset: { x: 1.25, y: -0.8 },
        backgroundImage: 'data:image/png;base64,iVBORw0KGgo=',
        fit: { measurer: new TextMeasurer(), inheritedFont: 'Noto Sans CJK SC' },
      },
      3,
    )
    expect(docs).toHaveLength(2)
    expect(docs).toMatchSnapshot()
  })

  it('of the calibration sheet', () => {
    expect(
      calibrationDocument(
        { paperWidth: 60, paperHeight: 40 },
        { printer: '', offsetX: -1.5, offsetY: 2, scaleX: 100, scaleY: 100 },
        'serif',
      ),
    ).toMatchSnapshot()
  })
})
