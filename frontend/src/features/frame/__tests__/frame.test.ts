import { describe, expect, it } from 'vitest'
import { ASSISTANT_URL, exitLabel, operatorLabel } from '../frame'

describe('top bar labels', () => {
  it('names the operator by name, falling back to mail', () => {
    expect(operatorLabel({ name: '张三', mail: 'z@x.cn' })).toBe('张三')
    expect(operatorLabel({ name: '', mail: 'z@x.cn' })).toBe('z@x.cn')
    expect(operatorLabel(null)).toBe('')
  })

  it('offers a way back offline and a logout online', () => {
    expect(exitLabel(true)).toBe('返回登录')
    expect(exitLabel(false)).toBe('退出登录')
  })
})

describe('assistant address', () => {
  it('is a web address from the build setting', () => {
    expect(['http:', 'https:']).toContain(new URL(ASSISTANT_URL).protocol)
  })
})
