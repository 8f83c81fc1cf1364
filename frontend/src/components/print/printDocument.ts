// The document of one print job: the print area as it stands (one chunk of
// the job), the print rules, the page-size rule and the font the print area
// inherits here, as a page of its own. The host prints it in a view that runs
// no script; its security policy lets it load nothing either.
import printRules from './print.css?raw'

export interface PrintDocumentOptions {
  /** The job's name in the printer's queue. */
  title: string
  pageSizeRule: string
  /** The font family the print area inherits in the page (fields without a font of their own print in it). */
  fontFamily: string
}

const POLICY = "default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:"

function escapeText(s: string): string {
  return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
}

// A style sheet can't be ended early from inside a declaration's value.
function cssValue(s: string): string {
  return s.replace(/[<>{}]/g, '')
}

export function printDocument(root: HTMLElement, opts: PrintDocumentOptions): string {
  return (
    '<!doctype html><html><head><meta charset="utf-8">' +
    `<meta http-equiv="Content-Security-Policy" content="${POLICY}">` +
    `<title>${escapeText(opts.title)}</title>` +
    `<style>${printRules}\n${opts.pageSizeRule.replace(/</g, '')}\n.print-root { font-family: ${cssValue(opts.fontFamily)}; }</style>` +
    `</head><body>${root.outerHTML}</body></html>`
  )
}
