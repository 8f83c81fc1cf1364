// Every kind of field the page knows. A new kind is a file of its own beside
// these and one line in this list.
import type { TemplateField } from '../../api/types'
import type { FieldKind } from '../fieldKind'
import { textKind } from './text'
import { qrcodeKind } from './qrcode'
import { barcodeKind } from './barcode'
import { pictureKind } from './picture'

export const FIELD_KINDS: readonly FieldKind[] = [textKind, qrcodeKind, barcodeKind, pictureKind]

const kinds = new Map<string, FieldKind>(FIELD_KINDS.map((k) => [k.name, k]))
const TEXT = 'text'

/**
 * The kind of field `f`: a field without one is text, as every field was
 * before kinds existed; one of a kind this page does not know is shown and
 * printed as text too, rather than dropped.
 */
export function kindOf(f: Pick<TemplateField, 'kind'>): FieldKind {
  return kinds.get(f.kind || TEXT) ?? kinds.get(TEXT)!
}

/** Adds a kind for as long as the returned function is not called (tests bring kinds of their own). */
export function registerFieldKind(kind: FieldKind): () => void {
  kinds.set(kind.name, kind)
  return () => {
    kinds.delete(kind.name)
  }
}
