// Moving fields on the sheet: dragging with the mouse and nudging with the
// arrow keys. The window's listeners live only from a button press to its
// release. The field never leaves reach: enough of its box stays on the sheet
// to pick it up.
import { onBeforeUnmount, type Ref } from 'vue'
import type { TemplateField } from '../../api/types'
import { keepInReach, type Paper, type Size } from '../../certificate/placement'
import { dragPosition, roundTenth, type DragStart } from './drag'
import type { useEditHistory } from './useEditHistory'

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)

export function useFieldDrag(opts: {
  scale: Ref<number>
  paper: Ref<Paper>
  /** A field's box in mm as drawn, or a guess while it is not on screen. */
  boxSize: (f: TemplateField) => Size
  history: Pick<ReturnType<typeof useEditHistory>, 'checkpoint' | 'beginGesture' | 'endGesture'>
  /** The field a drag picks up: selected, with the keyboard on the sheet. */
  onPick: (f: TemplateField) => void
}) {
  const { history } = opts
  let drag: { field: TemplateField; start: DragStart; size: Size; from: { x: number; y: number } } | null = null

  function onDragMove(e: MouseEvent) {
    if (!drag) return
    const to = dragPosition(drag.start, e.clientX, e.clientY, opts.scale.value)
    const kept = keepInReach(opts.paper.value, drag.size, drag.from, to)
    drag.field.x = kept.x
    drag.field.y = kept.y
  }

  function stopDrag() {
    if (drag) history.checkpoint()
    history.endGesture('drag')
    drag = null
    window.removeEventListener('mousemove', onDragMove)
    window.removeEventListener('mouseup', stopDrag)
  }

  /** `from`: where the drag starts when that is not the field's own place (its marker at the sheet's edge). */
  function startDrag(e: MouseEvent, f: TemplateField, from?: { x: number; y: number }) {
    e.preventDefault()
    opts.onPick(f)
    stopDrag()
    const start = from ?? { x: Number(f.x) || 0, y: Number(f.y) || 0 }
    drag = {
      field: f,
      start: { pointerX: e.clientX, pointerY: e.clientY, fieldX: start.x, fieldY: start.y },
      size: opts.boxSize(f),
      from: start,
    }
    history.beginGesture('drag')
    window.addEventListener('mousemove', onDragMove)
    window.addEventListener('mouseup', stopDrag)
  }

  // Nudges of one field in a row are one step, however many presses they
  // take: the history joins changes of the same group until another change
  // (a drag, a typed value, another field nudged) or an undo comes between.
  function nudge(f: TemplateField, dx: number, dy: number) {
    if (!isNumber(f.x) || !isNumber(f.y)) return
    const to = keepInReach(opts.paper.value, opts.boxSize(f), f, { x: roundTenth(f.x + dx), y: roundTenth(f.y + dy) })
    f.x = to.x
    f.y = to.y
    history.checkpoint(`nudge:${f.id}`)
  }

  onBeforeUnmount(stopDrag)

  return { startDrag, stopDrag, nudge }
}
