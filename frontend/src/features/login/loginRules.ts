// The login screen's own rules: its check before anything is sent and what
// the server-address dialog says.

/** How long "服务器地址已保存" stays before the dialog closes. */
export const CONFIG_CLOSE_DELAY_MS = 700

export const MSG_MISSING_CREDENTIALS = '请输入邮箱和密码'
export const MSG_CONFIG_SAVED = '服务器地址已保存'

/**
 * The login screen's own check before anything is sent; the mail counts as
 * empty when it holds only white space, the password only when it has no
 * characters at all (a password of spaces is a password).
 */
export function loginInputError(mail: string, password: string): string {
  return mail.trim() === '' || password === '' ? MSG_MISSING_CREDENTIALS : ''
}
