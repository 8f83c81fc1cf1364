import { afterEach, describe, expect, it } from 'vitest'
import { ref } from 'vue'
import { installFakeHost, type FakeHost } from '../../../api/fake'
import { METHOD_IDS } from '../../../api/methods'
import type { Template } from '../../../api/types'
import { keyColumnIndex, recordIdentities, recordIdentity, useRecordKey } from '../recordKey'

describe('the record key column', () => {
  const headers = ['序号', '姓名', '号码布', '']

  it.each([
    [undefined, 0],
    ['', 0],
    ['号码布', 2],
    // A workbook of another shape: the first column, not a missing one.
    ['身份证号', 0],
  ])('a template naming %j keys by column %i', (name, col) => {
    expect(keyColumnIndex({ recordKeyColumn: name }, headers)).toBe(col)
  })

  it('no template keys by the first column', () => {
    expect(keyColumnIndex(null, headers)).toBe(0)
  })

  it('a record is known by its trimmed key cell, or by its row when that is empty', () => {
    const rows = [
      ['1', '张三', ' A017 '],
      ['2', '李四', ''],
      ['3', '王五'],
    ]
    expect(recordIdentities(rows, 2, [0, 1, 2])).toEqual(['A017', '第 2 行', '第 3 行'])
    expect(recordIdentity(rows[1], 1, 1)).toBe('李四')
    expect(recordIdentity(undefined, 0, 9)).toBe('第 10 行')
  })
})

describe('marking the key column', () => {
  let host: FakeHost | null = null
  afterEach(() => host?.restore())

  const tpl = (over: Partial<Template> = {}): Template => ({
    id: 't1',
    name: '奖状',
    paperWidth: 210,
    paperHeight: 297,
    background: '',
    fields: [],
    updatedAt: 1,
    ...over,
  })

  it('keeps the header with the template as it is stored now, and the identities follow it', async () => {
    const saved: Template[] = []
    // The stored template was renamed in the editor since the page read it.
    host = installFakeHost({
      [METHOD_IDS.TemplateService.ListTemplates]: () => [tpl({ name: '新奖状' })],
      [METHOD_IDS.TemplateService.SaveTemplate]: (t: Template) => (saved.push(t), t),
    })
    const status = { errorMsg: ref(''), infoMsg: ref(''), alive: () => true }
    const current = ref<Template | null>(tpl())
    const key = useRecordKey(status, current, ref(['序号', '号码布']), ref([['1', 'B7']]))
    expect(key.identity(0)).toBe('1')
    await key.setColumn(1)
    expect(key.identity(0)).toBe('B7')
    expect(saved).toEqual([tpl({ name: '新奖状', recordKeyColumn: '号码布' })])
    expect(status.errorMsg.value).toBe('')
  })
})
