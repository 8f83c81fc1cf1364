// One stub per host method the page calls.
import { METHOD_IDS } from './methods'
import { call, callLarge } from './runtime'
import type {
  BackgroundImage,
  CalibrationProfile,
  ExcelData,
  NumberRequest,
  ImportChoices,
  ImportOptions,
  PrintChunk,
  PrintChunkResult,
  PrintRecord,
  PrintSettings,
  PrinterChoiceRequest,
  PrinterChoiceResult,
  RecordPicture,
  RecordPictureRequest,
  RecordStatus,
  RunProgress,
  Template,
  UserInfo,
} from './types'

const { AuthService: auth, TemplateService: templates, PrintService: print } = METHOD_IDS

export const AuthService = {
  GetServerURL: () => call(auth.GetServerURL, []) as Promise<string>,
  SetServerURL: (address: string) => call(auth.SetServerURL, [address]) as Promise<string>,
  Login: (mail: string, password: string) => call(auth.Login, [mail, password]) as Promise<UserInfo>,
  Logout: () => call(auth.Logout, []) as Promise<Record<string, never>>,
}

export const TemplateService = {
  ListTemplates: () => call(templates.ListTemplates, []) as Promise<Template[]>,
  NewTemplate: () => call(templates.NewTemplate, []) as Promise<Template>,
  SaveTemplate: (template: Template) => call(templates.SaveTemplate, [template]) as Promise<Template>,
  DeleteTemplate: (id: string) => call(templates.DeleteTemplate, [id]) as Promise<Record<string, never>>,
  ExportTemplateExcel: (id: string) => call(templates.ExportTemplateExcel, [id]) as Promise<string>,
  ChooseBackgroundImage: () => call(templates.ChooseBackgroundImage, []) as Promise<BackgroundImage | null>,
  GetBackgroundImage: (name: string) => call(templates.GetBackgroundImage, [name]) as Promise<string>,
}

export const PrintService = {
  // A worksheet of tens of thousands of rows: read without holding the page.
  // Without options: the dialog, as the first version called it.
  ImportExcel: (options?: ImportOptions) =>
    callLarge(print.ImportExcel, options ? [options] : []) as Promise<ExcelData | null>,
  PrintCertificates: (paperWidth: number, paperHeight: number) =>
    call(print.PrintCertificates, [paperWidth, paperHeight]) as Promise<Record<string, never>>,
  PrintChunk: (chunk: PrintChunk) => call(print.PrintChunk, [chunk]) as Promise<PrintChunkResult>,
  // The save dialog: the chosen file's name, '' when cancelled.
  BeginPdfExport: (defaultName: string) => call(print.BeginPdfExport, [defaultName]) as Promise<string>,
  // showDialog is not used: an export asks nothing after the save dialog.
  ExportPdfChunk: (chunk: PrintChunk) => call(print.ExportPdfChunk, [chunk]) as Promise<Record<string, never>>,
  // keep: write the file and give its name; otherwise drop the export.
  FinishPdfExport: (keep: boolean) => call(print.FinishPdfExport, [keep]) as Promise<string>,
  ListPrintRecords: () => call(print.ListPrintRecords, []) as Promise<PrintRecord[]>,
  AddPrintRecord: (record: PrintRecord) => call(print.AddPrintRecord, [record]) as Promise<PrintRecord>,
  GetPrintSettings: () => call(print.GetPrintSettings, []) as Promise<PrintSettings>,
  SavePrintSettings: (settings: PrintSettings) => call(print.SavePrintSettings, [settings]) as Promise<PrintSettings>,
  SaveCalibrationProfile: (profile: CalibrationProfile) =>
    call(print.SaveCalibrationProfile, [profile]) as Promise<PrintSettings>,
  DeleteCalibrationProfile: (printer: string) =>
    call(print.DeleteCalibrationProfile, [printer]) as Promise<PrintSettings>,
  // The printer of the next run (its jobs then go there without a dialog) and its profile.
  ChoosePrinter: (request: PrinterChoiceRequest) =>
    call(print.ChoosePrinter, [request]) as Promise<PrinterChoiceResult>,
  ChoosePictureFolder: () => call(print.ChoosePictureFolder, []) as Promise<string>,
  LoadRecordPictures: (request: RecordPictureRequest) =>
    call(print.LoadRecordPictures, [request]) as Promise<RecordPicture[]>,
  // The records' numbers, in their order; those not numbered before get the next ones.
  AssignCertificateNumbers: (request: NumberRequest) =>
    call(print.AssignCertificateNumbers, [request]) as Promise<string[]>,
  // The records' numbers without giving any: '' for a record not numbered yet.
  LookUpCertificateNumbers: (request: NumberRequest) =>
    call(print.LookUpCertificateNumbers, [request]) as Promise<string[]>,
  // 验证清单: rows (headings first) through the save dialog; the file's path, '' when cancelled.
  ExportVerificationList: (defaultName: string, rows: string[][]) =>
    call(print.ExportVerificationList, [defaultName, rows]) as Promise<string>,
  GetImportChoices: (templateId: string) => call(print.GetImportChoices, [templateId]) as Promise<ImportChoices>,
  SaveImportChoices: (templateId: string, choices: ImportChoices) =>
    call(print.SaveImportChoices, [templateId, choices]) as Promise<ImportChoices>,
  GetRecordStatuses: (templateId: string, fileName: string) =>
    call(print.GetRecordStatuses, [templateId, fileName]) as Promise<RecordStatus[]>,
  SetRecordStatuses: (templateId: string, fileName: string, changes: RecordStatus[]) =>
    call(print.SetRecordStatuses, [templateId, fileName, changes]) as Promise<Record<string, never>>,
  GetRunProgress: (templateId: string, fileName: string) =>
    call(print.GetRunProgress, [templateId, fileName]) as Promise<RunProgress | null>,
  SaveRunProgress: (progress: RunProgress) => call(print.SaveRunProgress, [progress]) as Promise<Record<string, never>>,
  ClearRunProgress: (templateId: string, fileName: string) =>
    call(print.ClearRunProgress, [templateId, fileName]) as Promise<Record<string, never>>,
}
