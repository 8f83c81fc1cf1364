// The editor's check of its number boxes. Set going by the first save that
// found a box without a number; from then on each such box shows its message
// until it holds a number again.
import { computed, nextTick, ref, type Ref } from 'vue'
import type { Template } from '../../api/types'
import { numberProblems, type NumberProblem } from './validation'

const BOX_CLASS: Record<NumberProblem['key'], string> = {
  paperWidth: 'paper-width',
  paperHeight: 'paper-height',
  x: 'f-x',
  y: 'f-y',
  fontSize: 'f-size',
  width: 'f-width',
}

export function useNumberChecks(
  tpl: Ref<Template>,
  root: Ref<HTMLElement | null>,
  /** Opens the dialog of the field whose box it is. */
  openField: (id: string) => void,
) {
  const checking = ref(false)
  const problems = computed<NumberProblem[]>(() => (checking.value ? numberProblems(tpl.value) : []))

  /** Takes the operator to the box of the problem: its field's dialog, or the paper's panel. */
  async function showProblem(p: NumberProblem) {
    if (p.fieldId !== null) openField(p.fieldId)
    await nextTick()
    root.value?.querySelector<HTMLElement>(`.${BOX_CLASS[p.key]}`)?.focus()
  }

  /** Whether the template can be saved; if not, the boxes say why and the first takes the focus. */
  async function passes(): Promise<boolean> {
    const found = numberProblems(tpl.value)
    if (found.length === 0) return true
    checking.value = true
    await showProblem(found[0])
    return false
  }

  return { problems, passes }
}
