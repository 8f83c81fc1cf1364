// The kinds of field a sheet can hold. Each kind says, in one place, how a
// field of it is drawn on the preview, built on a printed sheet, checked
// before printing and guessed at before it is drawn; the preview, the print
// pages, the check and placement only ever go through the list in kinds/, so a field
// previews and prints alike whatever its kind.
import type { VNode } from 'vue'
import type { TemplateField } from '../api/types'
import type { Size, Units } from './geometry'
import type { TextMeasurer } from './textWidth'

/** The page's text measurement and the font that fields without one of their own are set in. */
export interface TypeContext {
  measurer: TextMeasurer
  inheritedFont: string
}

export interface PreviewContext extends TypeContext {
  /** Pixels per millimetre. */
  scale: number
  units: Units
}

export interface PrintContext {
  /** How fields that shrink to fit are measured; without it they print at their own size. */
  fit?: TypeContext
}

export interface CheckContext extends TypeContext {
  paper: { width: number; height: number }
}

/** What the check before printing finds in one record's value of a field. */
export interface FieldFindings {
  /** Wider than the field's width. */
  overflow: boolean
  /** Reaches beyond the paper. */
  offPaper: boolean
  /** Why the value cannot be drawn (a code that cannot hold it, a picture that cannot be read); absent when it can. */
  unusable?: string
  /** A code whose modules would print smaller than can be scanned reliably. */
  smallModules?: boolean
}

export interface FieldKind {
  /** What a field of this kind carries as its `kind`; text fields carry none. */
  readonly name: string
  /**
   * The field's content is a pattern filled from the whole record by column
   * name (`{姓名}`), rather than the text shown when no column is matched.
   */
  readonly pattern?: boolean
  /** The field is a box the operator sizes (`width`, and `height` unless it is square), not text. */
  readonly box?: 'square' | 'free'
  /** A guess of the box (mm) a field draws with `value`, for a field not yet on screen. */
  estimateSize(f: TemplateField, value: string): Size
  /** The field's box on a preview sheet. */
  preview(f: TemplateField, value: string, ctx: PreviewContext): VNode
  /**
   * The field's box on a printed sheet, without a record's value: every sheet
   * of a job is a copy of one prototype sheet.
   */
  printBox(doc: Document, f: TemplateField, ctx: PrintContext): HTMLElement
  /** The setter of one copied box's value; it leaves the box alone when the value is what it shows. */
  bindPrintBox(box: HTMLElement, f: TemplateField, ctx: PrintContext): (value: string) => void
  /** The check of one record's (non-empty) value; made once per field and print run. */
  checker(f: TemplateField, ctx: CheckContext): (value: string) => FieldFindings
  /** What the check of a range needs of the host before its records are checked (whether pictures can be read). */
  precheck?(f: TemplateField, values: string[]): Promise<void>
  /** What a job's sheets need of the host before they are built (its pictures). */
  preload?(f: TemplateField, values: string[]): Promise<void>
  /** Work the first print would otherwise do on the click (fonts, measurement), done ahead while the page is idle. */
  prepare?(f: TemplateField, ctx: TypeContext): void
}
