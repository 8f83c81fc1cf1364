// Moving through the records of the preview: by the record box, and by keys
// when the focus is not in a control that uses them itself.

export type NavAction = 'prev' | 'next' | 'first' | 'last'

const KEYS: Record<string, NavAction> = {
  ArrowLeft: 'prev',
  PageUp: 'prev',
  ArrowRight: 'next',
  PageDown: 'next',
  Home: 'first',
  End: 'last',
}

export function navAction(key: string): NavAction | null {
  return KEYS[key] ?? null
}

/** The index after `action` from `index` among `total` records, kept inside them. */
export function stepIndex(action: NavAction, index: number, total: number): number {
  if (total <= 0) return 0
  switch (action) {
    case 'prev':
      return Math.max(0, index - 1)
    case 'next':
      return Math.min(total - 1, index + 1)
    case 'first':
      return 0
    case 'last':
      return total - 1
  }
}

/**
 * The 0-based index of the record typed into the record box (1-based), kept
 * inside 1 … total; null when nothing usable was typed.
 */
export function recordIndexFor(typed: string | number, total: number): number | null {
  if (total <= 0) return null
  const n = typeof typed === 'number' ? typed : Number(String(typed).trim())
  if (String(typed).trim() === '' || !Number.isFinite(n)) return null
  return Math.min(total, Math.max(1, Math.trunc(n))) - 1
}

// Inputs whose arrow keys do nothing of their own.
const KEYLESS_INPUTS = new Set(['checkbox', 'button', 'submit', 'reset', 'image', 'color', 'file'])

/** Whether keys typed at `el` belong to it: text boxes, number boxes, choice lists, editable text. */
export function takesKeys(el: Element | null): boolean {
  if (!el) return false
  if (el instanceof HTMLInputElement) return !KEYLESS_INPUTS.has(el.type)
  if (el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return true
  return el instanceof HTMLElement && el.isContentEditable === true
}
