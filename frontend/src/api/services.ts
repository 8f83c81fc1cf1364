// One stub per host method the page calls, with the method table's identifiers.
import { call } from './runtime'
import type { ExcelData, Template, UserInfo } from './types'

export const AuthService = {
  GetServerURL: () => call(1954739439, []) as Promise<string>,
  SetServerURL: (address: string) => call(2832422971, [address]) as Promise<string>,
  Login: (mail: string, password: string) => call(655276660, [mail, password]) as Promise<UserInfo>,
  Logout: () => call(71607073, []) as Promise<Record<string, never>>,
}

export const TemplateService = {
  ListTemplates: () => call(2374765718, []) as Promise<Template[]>,
  NewTemplate: () => call(2633754665, []) as Promise<Template>,
  SaveTemplate: (template: Template) => call(1146185816, [template]) as Promise<Template>,
  DeleteTemplate: (id: string) => call(3187970530, [id]) as Promise<Record<string, never>>,
  ExportTemplateExcel: (id: string) => call(2702211778, [id]) as Promise<string>,
}

export const PrintService = {
  ImportExcel: () => call(4092992750, []) as Promise<ExcelData | null>,
  PrintCertificates: (paperWidth: number, paperHeight: number) =>
    call(1534658741, [paperWidth, paperHeight]) as Promise<Record<string, never>>,
}
