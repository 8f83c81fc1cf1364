// What the frame around the working screens shows: the operator in the top
// bar, the way out, and where the footer link leads.
import type { UserInfo } from '../../api/types'

// Set at build time (VITE_ASSISTANT_URL); the build refuses anything but http(s).
declare const __ASSISTANT_URL__: string
export const ASSISTANT_URL: string = __ASSISTANT_URL__

/** The top bar names the operator by name, or by mail when the name is empty. */
export function operatorLabel(user: Pick<UserInfo, 'name' | 'mail'> | null): string {
  if (!user) return ''
  return user.name !== '' ? user.name : user.mail
}

/** Offline there is no session to end, only a way back to the login screen. */
export function exitLabel(offline: boolean): string {
  return offline ? '返回登录' : '退出登录'
}
