import { describe, expect, it } from 'vitest'
import { loginInputError } from '../loginRules'

describe('login input check', () => {
  it.each([
    ['', 'pw', '请输入邮箱和密码'],
    ['   ', 'pw', '请输入邮箱和密码'],
    ['\u3000\u00a0', 'pw', '请输入邮箱和密码'],
    ['a@b.cn', '', '请输入邮箱和密码'],
    ['a@b.cn', ' ', ''],
    [' a@b.cn ', 'pw', ''],
  ])('mail %j, password %j → %j', (mail, password, want) => {
    expect(loginInputError(mail, password)).toBe(want)
  })
})
