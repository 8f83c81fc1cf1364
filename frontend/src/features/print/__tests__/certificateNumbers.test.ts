import { afterEach, describe, expect, it } from 'vitest'
import { installFakeHost, type FakeHost } from '../../../api/fake'
import { METHOD_IDS } from '../../../api/methods'
import type { NumberRequest, Template, TemplateField } from '../../../api/types'
import { numberShape, ruleProblem, sampleNumber } from '../../../certificate/numbering'
import { numberedRows, numberRun, rowsForCheck, showsNumber } from '../certificateNumbers'

const field = (id: string, name: string, content = ''): TemplateField => ({
  id,
  name,
  content,
  x: 0,
  y: 0,
  fontSize: 12,
  bold: false,
  color: '#000000',
  align: 'left',
  width: 0,
  fontFamily: '',
})

const headers = ['序号', '姓名', '号码布']
const rows = [
  ['1', '张三', 'B07'],
  ['2', '李四'],
  ['3', '王五', 'B09'],
]
const template = (over: Partial<Template> = {}): Template => ({
  id: 't1',
  name: '奖状',
  paperWidth: 210,
  paperHeight: 297,
  background: '',
  updatedAt: 1,
  fields: [field('fn', '姓名'), field('fc', '证书编号')],
  ...over,
})

describe('certificate numbers on the page', () => {
  let host: FakeHost | null = null
  afterEach(() => host?.restore())

  it.each([
    [undefined, '2026-######'],
    [{ prefix: 'VR', digits: 4 }, 'VR2026-####'],
    [{ prefix: '证', pattern: '{序号}/{年}', digits: 3 }, '证###/2026'],
    [{ mode: 'random' as const, prefix: 'Q-', length: 5 }, 'Q-#####'],
  ])('a rule %j looks like %s before its number is given', (rule, shape) => {
    expect(numberShape(rule, 2026)).toBe(shape)
  })

  it('the editor’s sample and the rules the host would refuse', () => {
    expect(sampleNumber({ prefix: 'VR' }, 2026)).toBe('VR2026-000001')
    expect(sampleNumber({ mode: 'random', length: 6 }, 2026)).toMatch(/^[2-9A-HJKMNP-Z]{6}$/)
    expect(ruleProblem(undefined)).toBe('')
    expect(ruleProblem({ pattern: '{年}' })).toBe('证书编号的格式须含有 {序号}')
    expect(ruleProblem({ digits: 13 })).toBe('序号的位数须在 1 到 12 之间')
    expect(ruleProblem({ mode: 'random', length: 40 })).toBe('随机编号的长度须在 4 到 32 位之间')
  })

  it('a template shows the number through a field matched to its column or a pattern naming it', () => {
    expect(showsNumber(template().fields, { fn: 1, fc: 3 }, headers)).toBe(true)
    expect(showsNumber(template().fields, { fn: 1, fc: 0 }, headers)).toBe(false)
    const qr = field('fq', '二维码', 'https://example.org/v/{证书编号}')
    expect(showsNumber([qr], {}, headers)).toBe(true)
  })

  it('puts the numbers after the records’ own cells, the listed records only', () => {
    const out = numberedRows(rows, 3, [2, 1], ['N3', 'N2'])
    expect(out).toEqual([rows[0], ['2', '李四', '', 'N2'], ['3', '王五', 'B09', 'N3']])
    expect(out[0]).toBe(rows[0])
  })

  it('numbers a run by the key column, in the run’s order, and fills the rows', async () => {
    const asked: NumberRequest[] = []
    host = installFakeHost({
      [METHOD_IDS.PrintService.AssignCertificateNumbers]: (r: NumberRequest) => (
        asked.push(r),
        r.keys.map((k) => `No.${k}`)
      ),
    })
    const job = { template: template({ recordKeyColumn: '号码布' }), rows, mapping: { fn: 1, fc: 3 }, list: [2, 0, 1] }
    expect(await numberRun(job, headers, '名单.xlsx')).toBe(true)
    expect(asked).toEqual([
      {
        templateId: 't1',
        fileName: '名单.xlsx',
        keys: ['B09', 'B07', '第 2 行'],
        rule: { mode: 'sequence', prefix: '', pattern: '{年}-{序号}', digits: 6, length: 8 },
      },
    ])
    expect(job.rows.map((r) => r[3])).toEqual(['No.B07', 'No.第 2 行', 'No.B09'])

    // A template that shows no number asks for none.
    const plain = { ...job, rows, mapping: { fn: 1 } }
    expect(await numberRun(plain, headers, '名单.xlsx')).toBe(false)
    expect(asked).toHaveLength(1)
    expect(rowsForCheck(plain, headers)).toBe(rows)
  })
})
