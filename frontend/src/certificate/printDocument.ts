// The document of one print job: the print area as it stands (one chunk of
// the job), the print rules, the page-size rule and the font the print area
// inherits here, as a page of its own. The host prints it in a view that runs
// no script; its security policy lets it load nothing either.
//
// Every page of a job carries the same few inline styles (the page's, each
// field's), so each distinct style becomes one class rule instead of being
// repeated on every sheet: the document is a quarter of the size, quicker to
// write, to hand over and to lay out.
import printRules from './print.css?raw'

export interface PrintDocumentOptions {
  /** The job's name in the printer's queue. */
  title: string
  pageSizeRule: string
  /** The font family the print area inherits in the page (fields without a font of their own print in it). */
  fontFamily: string
  /**
   * Moves everything printed on each sheet by this much (mm, right and down),
   * and stretches it about the sheet's top left corner by scaleX/scaleY
   * (percent, 100 when absent), to meet pre-printed stock on a printer that
   * shifts and shrinks its output. The sheet's background colour stays where
   * it is.
   */
  offset?: SheetCalibration
  /** The picture the sheets' `cert-bg` blocks show, as a data: URL; written once for the whole job. */
  backgroundImage?: string
}

/** A calibration profile as a job applies it. */
export interface SheetCalibration {
  x: number
  y: number
  scaleX?: number
  scaleY?: number
}

const POLICY = "default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:"

function escapeText(s: string): string {
  return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
}

// Inside a style element nothing may end it early; "<" is escaped as CSS allows.
function cssText(s: string): string {
  return s.replace(/</g, '\\3c ')
}

class StyleClasses {
  private readonly byStyle = new Map<string, string>()

  of(style: string | null): string {
    if (!style) return ''
    let name = this.byStyle.get(style)
    if (!name) {
      name = `s${this.byStyle.size}`
      this.byStyle.set(style, name)
    }
    return ` ${name}`
  }

  rules(): string {
    return [...this.byStyle].map(([style, name]) => `.${name} { ${cssText(style)} }`).join('\n')
  }
}

function plainBlock(el: Element): boolean {
  if (el.tagName !== 'DIV') return false
  for (const a of Array.from(el.attributes)) if (a.name !== 'class' && a.name !== 'style') return false
  return true
}

// A block whose only content is text is written in short form; so is a plain
// block of markup (a code's drawing), its style as a class like any other.
// Anything else as it stands.
function block(el: Element, classes: StyleClasses): string {
  const markup = el.childElementCount > 0
  if (markup && !plainBlock(el)) return el.outerHTML
  const cls = `${el.className}${classes.of(el.getAttribute('style'))}`
  const inner = markup ? el.innerHTML : escapeText(el.textContent ?? '')
  return `<div class="${cls.trim()}">${inner}</div>`
}

// Only a picture's own data: URL goes into the style: nothing that could end it early.
const PICTURE_URL = /^data:image\/(png|jpeg);base64,[A-Za-z0-9+/]*={0,2}$/

/** Offset lengths as the style carries them: tenths of a millimetre, no "-0". */
function offsetMm(v: number): string {
  const r = Math.round(v * 10) / 10
  return `${r === 0 ? 0 : r}mm`
}

/** A scale as the transform carries it: percent at 0.1 % as a factor. */
function factor(percent: number | undefined): number {
  return Math.round((percent ?? 100) * 10) / 1000
}

/** The rule that moves and stretches a sheet's content, or '' when it stays as laid out. */
export function calibrationRule(c: SheetCalibration | undefined): string {
  if (!isShifted(c)) return ''
  const { x, y } = c!
  const sx = factor(c!.scaleX)
  const sy = factor(c!.scaleY)
  // One transform for both: WebKit rounds a box's left and top to whole
  // pixels when it prints a transformed box (up to 0.13 mm), not a translation.
  const scale = sx !== 1 || sy !== 1 ? ` scale(${sx}, ${sy})` : ''
  return `.cert-offset { transform: translate(${offsetMm(x)}, ${offsetMm(y)})${scale}; transform-origin: 0 0; }`
}

function extraRules(opts: PrintDocumentOptions): string {
  const rules: string[] = []
  const moved = calibrationRule(opts.offset)
  if (moved) rules.push(moved)
  if (opts.backgroundImage && PICTURE_URL.test(opts.backgroundImage))
    rules.push(`.cert-bg { background-image: url("${opts.backgroundImage}"); }`)
  return rules.map((r) => `\n${r}`).join('')
}

/**
 * Writes a job's document a sheet at a time, so that a long job is written
 * in the same slices its sheets are built in: each sheet as soon as it is
 * set, the whole only joined at the end.
 */
export class PrintDocumentWriter {
  private readonly classes = new StyleClasses()
  private readonly sheets: string[] = []

  /** `shifted`: the job moves what it prints by a print offset (see PrintDocumentOptions.offset). */
  constructor(private readonly shifted: boolean) {}

  addSheet(page: Element): void {
    const classes = this.classes
    let boxes = Array.from(page.children, (box) => block(box, classes)).join('')
    if (this.shifted) boxes = `<div class="cert-offset">${boxes}</div>`
    this.sheets.push(`<div class="${page.className}${classes.of(page.getAttribute('style'))}">${boxes}</div>`)
  }

  finish(opts: PrintDocumentOptions): string {
    return (
      '<!doctype html><html><head><meta charset="utf-8">' +
      `<meta http-equiv="Content-Security-Policy" content="${POLICY}">` +
      `<title>${escapeText(opts.title)}</title>` +
      `<style>${printRules}\n${opts.pageSizeRule.replace(/</g, '')}\n` +
      `.print-root { font-family: ${cssText(opts.fontFamily)}; }${extraRules(opts)}\n${this.classes.rules()}</style>` +
      `</head><body><div class="print-root">${this.sheets.join('')}</div></body></html>`
    )
  }
}

export function isShifted(offset: PrintDocumentOptions['offset']): boolean {
  return Boolean(
    offset && (offset.x !== 0 || offset.y !== 0 || factor(offset.scaleX) !== 1 || factor(offset.scaleY) !== 1),
  )
}

/** The document of the print area's sheets as they stand. */
export function printDocument(root: HTMLElement, opts: PrintDocumentOptions): string {
  const writer = new PrintDocumentWriter(isShifted(opts.offset))
  for (const page of Array.from(root.children)) writer.addSheet(page)
  return writer.finish(opts)
}
