// What a template card says about its template: the paper chip, the field
// count and the time of the last save; and the copy it makes of it.
import type { Template } from '../../api/types'

// Only the portrait sizes carry a name; a turned sheet shows its millimetres so
// the operator sees the orientation at a glance.
const PAPER_NAMES: Record<string, string> = {
  '210x297': 'A4',
  '148x210': 'A5',
  '297x420': 'A3',
}

/** Text of the paper-size chip: a named size, or "W×H mm" in whole millimetres. */
export function paperLabel(t: Pick<Template, 'paperWidth' | 'paperHeight'>): string {
  // Math.round takes halves towards positive infinity, as the label wants.
  const w = Math.round(Number(t.paperWidth) || 0)
  const h = Math.round(Number(t.paperHeight) || 0)
  return PAPER_NAMES[`${w}x${h}`] ?? `${w}\u00d7${h} mm`
}

export function fieldCount(t: Pick<Template, 'fields'>): number {
  return t.fields?.length ?? 0
}

const two = (n: number) => String(n).padStart(2, '0')

/** Save time as "YYYY-MM-DD hh:mm" in local time; "" for a template never saved. */
export function fmtTime(seconds: number | null | undefined): string {
  if (!seconds) return ''
  const d = new Date(seconds * 1000)
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`
}

/** The name of a template's copy. */
export function copyName(name: string): string {
  return `${name} 副本`
}

/**
 * A copy of `t` under the id `id`: every member as it is (those this page
 * does not know too), its own list of fields, and the copy's name. The
 * picture of the pre-printed sheet is shared; the host keeps it while any
 * template uses it.
 */
export function duplicateOf(t: Template, id: string): Template {
  return { ...t, id, name: copyName(t.name), fields: (t.fields ?? []).map((f) => ({ ...f })), updatedAt: 0 }
}
