import { describe, expect, it } from 'vitest'
import type { Template, TemplateField } from '../../../api/types'
import { fillPattern, verificationRows } from '../verificationList'

const field = (over: Partial<TemplateField>): TemplateField => ({
  id: 'f',
  name: '',
  content: '',
  x: 0,
  y: 0,
  fontSize: 12,
  bold: false,
  color: '#000000',
  align: 'left',
  width: 0,
  fontFamily: '',
  ...over,
})

describe('验证清单', () => {
  const headers = ['号码布', '姓名', '项目']

  it('fills a pattern from the record, the number and literal braces', () => {
    expect(
      fillPattern('https://v.example/{证书编号}?n={ 姓名 }&x={无此列}{{}}', headers, ['B7', '张三'], {
        证书编号: 'VR-1',
      }),
    ).toBe('https://v.example/VR-1?n=张三&x={}')
  })

  it('lists the numbered records only, with the chosen columns and the QR content', () => {
    const template = {
      id: 't',
      name: '奖状',
      fields: [field({ name: '姓名' }), field({ kind: 'qrcode', content: 'https://v.example/{证书编号}/{项目}' })],
    } as Template
    const rows = [
      ['B7', '张三', '100米'],
      ['B8', '李四', '跳远'],
      ['B9', '王五'],
    ]
    expect(verificationRows(template, headers, rows, ['VR-1', '', 'VR-2'], [1, 2])).toEqual([
      ['证书编号', '姓名', '项目', '二维码内容'],
      ['VR-1', '张三', '100米', 'https://v.example/VR-1/100米'],
      ['VR-2', '王五', '', 'https://v.example/VR-2/'],
    ])
  })
})
