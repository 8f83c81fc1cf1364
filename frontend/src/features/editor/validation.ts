// The page's own check of a template's numbers before it is saved: a box left
// empty (or holding what is not a number) is named with its field, so the
// operator sees which box to fix instead of the bridge's decoding text.
import type { Template, TemplateField } from '../../api/types'

export type FieldNumberKey = 'x' | 'y' | 'fontSize' | 'width'
export type PaperNumberKey = 'paperWidth' | 'paperHeight'

export interface NumberProblem {
  /** The field whose box it is; null for the paper's boxes. */
  fieldId: string | null
  key: FieldNumberKey | PaperNumberKey
  message: string
}

/**
 * The field dialog's number boxes, in the dialog's order, by the names the
 * messages use (a Latin letter set off from the Chinese by a space).
 */
export const FIELD_NUMBER_BOXES: readonly { key: FieldNumberKey; name: string }[] = [
  { key: 'x', name: ' X 坐标' },
  { key: 'y', name: ' Y 坐标' },
  { key: 'fontSize', name: '字号' },
  { key: 'width', name: '宽度' },
]

const PAPER_BOXES: readonly { key: PaperNumberKey; name: string }[] = [
  { key: 'paperWidth', name: '纸张宽度' },
  { key: 'paperHeight', name: '纸张高度' },
]

function isNumber(v: unknown): boolean {
  return typeof v === 'number' && Number.isFinite(v)
}

/** How messages name a field: its name, or the field list's placeholder. */
export function fieldLabel(f: Pick<TemplateField, 'name'>): string {
  return f.name.trim() || '未命名字段'
}

/** Every number box of `t` that holds no number, paper first, then field by field. */
export function numberProblems(t: Template): NumberProblem[] {
  const problems: NumberProblem[] = []
  for (const b of PAPER_BOXES) {
    if (!isNumber(t[b.key])) problems.push({ fieldId: null, key: b.key, message: `${b.name}必须是数字` })
  }
  for (const f of t.fields ?? []) {
    for (const b of FIELD_NUMBER_BOXES) {
      if (!isNumber(f[b.key]))
        problems.push({ fieldId: f.id, key: b.key, message: `字段「${fieldLabel(f)}」的${b.name}必须是数字` })
    }
  }
  return problems
}
