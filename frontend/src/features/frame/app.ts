// Rules of the root component that don't need a screen: the addresses it
// starts from, what the top bar shows for an operator, and the login check.
import type { UserInfo } from '../../api/types'

/** The host's own default; the field starts with it until GetServerURL answers. */
export const DEFAULT_SERVER_URL = 'http://localhost:8081'

// Set at build time (VITE_ASSISTANT_URL); the build refuses anything but http(s).
declare const __ASSISTANT_URL__: string
export const ASSISTANT_URL: string = __ASSISTANT_URL__

/** How long "服务器地址已保存" stays before the dialog closes. */
export const CONFIG_CLOSE_DELAY_MS = 700

export const MSG_MISSING_CREDENTIALS = '请输入邮箱和密码'
export const MSG_CONFIG_SAVED = '服务器地址已保存'

export type Menu = 'print' | 'template'
export type TemplateView = 'list' | 'editor'

/**
 * The login screen's own check before anything is sent; the mail counts as
 * empty when it holds only white space, the password only when it has no
 * characters at all (a password of spaces is a password).
 */
export function loginInputError(mail: string, password: string): string {
  return mail.trim() === '' || password === '' ? MSG_MISSING_CREDENTIALS : ''
}

/** The top bar names the operator by name, or by mail when the name is empty. */
export function operatorLabel(user: Pick<UserInfo, 'name' | 'mail'> | null): string {
  if (!user) return ''
  return user.name !== '' ? user.name : user.mail
}

/** Offline there is no session to end, only a way back to the login screen. */
export function exitLabel(offline: boolean): string {
  return offline ? '返回登录' : '退出登录'
}
