// A QR code: the pattern's text at the field's error-correction level (M
// unless chosen), square, `width` millimetres a side, the quiet zone inside.
import { DEFAULT_EC_LEVEL, qrDrawing } from '../codeSvg'
import { boxSize } from './box'
import { codeKind } from './codeKind'

export const QR_DEFAULT_SIDE_MM = 25

export const qrcodeKind = codeKind({
  name: 'qrcode',
  box: 'square',
  size: (f) => boxSize(f, true, { w: QR_DEFAULT_SIDE_MM, h: QR_DEFAULT_SIDE_MM }),
  draw: (f, value, size) => qrDrawing(value, f.ecLevel ?? DEFAULT_EC_LEVEL, size.w, f.color),
})
