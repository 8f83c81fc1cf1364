// Records exactly as they cross the bridge (JSON keys of the host's records).

export interface TemplateField {
  /**
   * What kind of field it is; absent for text, the one kind templates hold
   * today (the host's records carry no such key yet).
   */
  kind?: string
  id: string
  name: string
  content: string
  x: number
  y: number
  fontSize: number
  bold: boolean
  color: string
  align: string
  width: number
  fontFamily: string
  /** One line, its size reduced to fit `width`; absent in templates that never set it. */
  shrinkToFit?: boolean
  /** Box height in mm, for kinds drawn in a box of their own (a barcode, a picture); a QR code is `width` square. */
  height?: number
  /** A QR code's error-correction level; M when absent. */
  ecLevel?: 'L' | 'M' | 'Q' | 'H'
  /** A barcode's symbology (bwip-js's name for it); Code 128 when absent. */
  symbology?: string
  /** A barcode prints its content as text under the bars. */
  showText?: boolean
  /** How a picture meets its box: the whole picture (contain, the default) or the box filled and cut (cover). */
  fit?: 'contain' | 'cover'
  /** The mapped cell's value format (certificate/format.ts); absent or '' prints the cell as shown. */
  format?: string
  /** A two-character Chinese name printed at the width of three (张\u3000三). */
  nameAlign?: boolean
}

export interface Template {
  id: string
  name: string
  paperWidth: number
  paperHeight: number
  background: string
  /** Name of the picture of the pre-printed sheet in the data folder; absent or "" for none. */
  backgroundImage?: string
  fields: TemplateField[] | null
  updatedAt: number
  /** Header of the column that names a record (记录标识列); absent or "" for the first column. */
  recordKeyColumn?: string
  /** How the template's certificate numbers look; absent for the default sequence. */
  numbering?: NumberingRule
}

/**
 * Certificate numbers: "sequence" is the prefix, then the pattern with {年}
 * (the year the number is given) and {序号} (the sequence, padded with zeros
 * to `digits`); "random" is the prefix and `length` letters and digits
 * without look-alikes, never twice within the template.
 */
export interface NumberingRule {
  mode?: 'sequence' | 'random'
  prefix?: string
  pattern?: string
  digits?: number
  length?: number
}

/** Records of one workbook of one template, by their identities (see recordKey.ts). */
export interface NumberRequest {
  templateId: string
  fileName: string
  keys: string[]
  rule: NumberingRule
}

export interface UserInfo {
  id: number
  mail: string
  name: string
  schoolId: number
  schoolName: string
  mobile: string
  roleType: number
  roleId: string
  roleName: string
  token: string
}

export interface ExcelData {
  fileName: string
  headers: string[]
  rows: string[][]
  /** For a CSV, TSV or text file: how the host read it (a workbook has none). */
  textFile?: { encoding: string; delimiter: string }
  /**
   * The values of number and date cells whose text does not give them back
   * (dates, rounded or grouped numbers): row (0-based, of rows), column and
   * value, one after the other. A date is its serial number. Absent when none.
   */
  values?: number[]
  /** The header's row in the sheet, when not the first. */
  headerRow?: number
  /** A workbook's sheets, by name, and the one that was read. */
  sheets?: string[]
  sheet?: string
  /** The workbook's dates count from 1904. */
  date1904?: boolean
}

/** How the page asks for a file to be read; every member may be left out. */
export interface ImportOptions {
  /** The file read last, again, without the dialog. */
  again?: boolean
  sheet?: string
  /** 1 to 20. */
  headerRow?: number
  /** 'UTF-8', 'GB18030', 'UTF-16 LE', 'UTF-16 BE'. */
  encoding?: string
  /** ',', ';', '\t' or '|'. */
  delimiter?: string
  /** The choices above were made for this kind of file; the host leaves them aside for the other. */
  kind?: 'workbook' | 'text'
}

/** A template's import choices, kept for its next import of the same kind of file. */
export interface ImportChoices {
  /** '' when none are kept. */
  kind: '' | 'workbook' | 'text'
  headerRow?: number
  sheet?: string
  encoding?: string
  delimiter?: string
  /** Field id → header of the column matched by hand ('' for left unmatched by hand). */
  columns?: Record<string, string>
  savedAt?: number
}

/** One print job of a batch: a complete document of sheets, and whether it opens the print dialog. */
export interface PrintChunk {
  document: string
  paperWidth: number
  paperHeight: number
  showDialog: boolean
}

export interface PrintChunkResult {
  result: 'printed' | 'cancelled'
  dialogShown: boolean
  /** The operator set a page range in the print dialog: nothing was printed (a run's records are chosen on the page). */
  pageRangeRefused?: boolean
  paperWidth: number
  paperHeight: number
  /** The printer the job went to, as the print dialog names it. */
  printer?: string
}

/** One print or PDF job in the print record; time is set by the host (Unix seconds). */
export interface PrintRecord {
  time: number
  templateName: string
  /** The workbook's file name. */
  fileName: string
  /** The records that went out, as list text, "12, 15-17, 203". */
  records: string
  /** Certificates that went out. */
  count: number
  result: 'printed' | 'exported' | 'cancelled' | 'failed'
  /** A run that stopped early: the records that did not go out, as list text (absent in older records). */
  remaining?: string
  /** Why a failed job failed; absent otherwise. */
  error?: string
  /** The calibration profile the sheets were made with: the printer's name, or "默认". */
  profile?: string
}

/** A picture of the pre-printed sheet, copied into the data folder. */
export interface BackgroundImage {
  name: string
  /** The picture as a data: URL. */
  dataUrl: string
}

/** How one printer's output is moved and stretched to meet the stock. */
export interface CalibrationProfile {
  /** As the system's print dialog names the printer; "" for the default profile. */
  printer: string
  /** Millimetres to the right (negative: to the left), −20 to 20. */
  offsetX: number
  /** Millimetres downwards (negative: upwards), −20 to 20. */
  offsetY: number
  /** Percent, 98 to 102, about the sheet's top left corner. */
  scaleX: number
  scaleY: number
}

/** Kept on the host for the next start; the first members are the default profile. */
export interface PrintSettings {
  /** Millimetres to the right (negative: to the left), −20 to 20. */
  offsetX: number
  /** Millimetres downwards (negative: upwards), −20 to 20. */
  offsetY: number
  /** Percent, 98 to 102; 100 when absent. */
  scaleX?: number
  scaleY?: number
  /** One per printer. */
  profiles?: CalibrationProfile[]
  /** The printer each template went to last. */
  lastPrinters?: { templateId: string; printer: string }[]
}

/** The choice of a run's printer, made before its sheets are. */
export interface PrinterChoiceRequest {
  templateId: string
  paperWidth: number
  paperHeight: number
  /** Ask in the print dialog even when the template's last printer can be chosen without it. */
  showDialog: boolean
}

export interface PrinterChoiceResult {
  result: 'chosen' | 'cancelled'
  printer: string
  dialogShown: boolean
  pageRangeRefused?: boolean
  /** The printer's profile, or the default one. */
  profile: CalibrationProfile
}

/** The pictures of a job's records: each name once, for a box of this size (mm). */
export interface RecordPictureRequest {
  names: string[]
  widthMm: number
  heightMm: number
  fit?: 'contain' | 'cover'
  /** Whether each can be read, without the pictures (the check before printing). */
  checkOnly?: boolean
}

/** One record picture: as a data: URL, or why there is none. */
export interface RecordPicture {
  name: string
  dataUrl?: string
  error?: string
}

/** What became of a record's sheet, for a template and a workbook. */
export interface RecordStatus {
  /** The record's identity in its workbook. */
  key: string
  /** Of the record's values when the status was set. */
  fingerprint: string
  /** 'unprinted' only in a change: it removes the record's entry. */
  status: 'printed' | 'confirmed' | 'void' | 'unprinted'
}

/** An unfinished print run, kept so that it can be offered again. */
export interface RunProgress {
  templateId: string
  templateName: string
  fileName: string
  /** The run's records as list text, "1-5000". */
  records: string
  total: number
  /** Sheets of the run that went out and were not put back. */
  sent: number
  /** Unix seconds of the last change, set by the host. */
  time: number
}
