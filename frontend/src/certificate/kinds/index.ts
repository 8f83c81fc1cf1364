// Every kind of field the page knows. A new kind is a file of its own beside
// these and one line in this list.
import type { FieldKind } from '../fieldKind'
import { textKind } from './text'

export const FIELD_KINDS: readonly FieldKind[] = [textKind]
