// A linear barcode (Code 128 unless another symbology is chosen) of the
// pattern's text, stretched over the field's box with the quiet zones inside
// it, and the text under the bars when the field asks for it.
import { barcodeDrawing } from '../codeSvg'
import { boxSize } from './box'
import { codeKind } from './codeKind'

export const BARCODE_DEFAULT_SIZE_MM = { w: 50, h: 15 }

export const barcodeKind = codeKind({
  name: 'barcode',
  box: 'free',
  size: (f) => boxSize(f, false, BARCODE_DEFAULT_SIZE_MM),
  draw: (f, value, size) => barcodeDrawing(value, f.symbology, size.w, size.h, Boolean(f.showText), f.color),
})
