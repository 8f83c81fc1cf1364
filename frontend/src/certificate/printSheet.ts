// A printed sheet as the print document is made of: the paper's box, the
// picture of the pre-printed sheet, the header, each field's box as its kind
// builds it, and the page number. Every sheet of a job is a copy of one
// prototype; each copy comes with the setters of its values.
import type { Template, TemplateField } from '../api/types'
import type { PrintContext } from './fieldKind'
import { kindOf } from './kinds'
import { certPageStyle, headerStyle, pageNoStyle, PRINT_UNITS, type StyleMap } from './geometry'

export interface SheetOptions extends PrintContext {
  /** The header's text (the template's name), or null for none. */
  header: string | null
  pageNo: boolean
  /** Whether the picture of the pre-printed sheet prints under the fields. */
  picture: boolean
}

export interface PrintedSheet {
  el: HTMLElement
  /** The setter of each field's value, in the template's order. */
  values: ((value: string) => void)[]
  pageNo: Text | null
}

// Each property is set on its own, so a value that holds a ";" is refused as
// a whole instead of adding declarations of its own, as in the preview.
function block(doc: Document, className: string, style?: StyleMap): HTMLElement {
  const el = doc.createElement('div')
  el.className = className
  if (style)
    for (const [k, v] of Object.entries(style))
      el.style.setProperty(
        k.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase()),
        v,
      )
  return el
}

export class SheetPrototype {
  private readonly proto: HTMLElement
  private readonly fields: TemplateField[]
  private readonly first: number

  constructor(
    doc: Document,
    template: Template,
    private readonly opts: SheetOptions,
  ) {
    this.fields = template.fields ?? []
    const el = block(doc, 'cert-page', certPageStyle(template))
    if (opts.picture) el.appendChild(block(doc, 'cert-bg'))
    if (opts.header !== null) el.appendChild(block(doc, 'cert-header', headerStyle(PRINT_UNITS))).append(opts.header)
    this.first = el.childElementCount
    for (const f of this.fields) el.appendChild(kindOf(f).printBox(doc, f, opts))
    if (opts.pageNo)
      el.appendChild(block(doc, 'cert-pageno', pageNoStyle(PRINT_UNITS))).appendChild(doc.createTextNode(''))
    this.proto = el
  }

  /** A new sheet. Copies skip parsing each box's style again, a large share of the cost of a large range. */
  copy(): PrintedSheet {
    const el = this.proto.cloneNode(true) as HTMLElement
    const boxes = el.children
    const values = this.fields.map((f, i) => kindOf(f).bindPrintBox(boxes[this.first + i] as HTMLElement, f, this.opts))
    const pageNo = this.opts.pageNo ? (boxes[this.first + this.fields.length].firstChild as Text) : null
    return { el, values, pageNo }
  }
}
