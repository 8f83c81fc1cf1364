// Sizing a field drawn in a box of its own (a code, a picture) with the
// handle at its lower right corner: the box follows the pointer in tenths of
// a millimetre, never below a few millimetres; a QR code stays square. One
// drag is one step of the history.
import { onBeforeUnmount, type Ref } from 'vue'
import type { TemplateField } from '../../api/types'
import { roundTenth } from './drag'
import type { useEditHistory } from './useEditHistory'

/** The smallest box a handle makes (mm). */
export const MIN_BOX_MM = 5

/** The new box for a drag that started at `from` (mm) and has moved by `dx`, `dy` (mm). */
export function resizedBox(from: { w: number; h: number }, dx: number, dy: number, square: boolean) {
  const w = roundTenth(Math.max(MIN_BOX_MM, from.w + dx))
  if (square) return { w, h: w }
  return { w, h: roundTenth(Math.max(MIN_BOX_MM, from.h + dy)) }
}

export function useFieldResize(opts: {
  scale: Ref<number>
  history: Pick<ReturnType<typeof useEditHistory>, 'checkpoint' | 'beginGesture' | 'endGesture'>
}) {
  let drag: {
    field: TemplateField
    pointer: { x: number; y: number }
    from: { w: number; h: number }
    square: boolean
  } | null = null

  function onMove(e: MouseEvent) {
    if (!drag) return
    const s = opts.scale.value || 1
    const box = resizedBox(drag.from, (e.clientX - drag.pointer.x) / s, (e.clientY - drag.pointer.y) / s, drag.square)
    drag.field.width = box.w
    if (!drag.square) drag.field.height = box.h
  }

  function stopResize() {
    if (drag) opts.history.checkpoint()
    opts.history.endGesture('resize')
    drag = null
    window.removeEventListener('mousemove', onMove)
    window.removeEventListener('mouseup', stopResize)
  }

  function startResize(e: MouseEvent, f: TemplateField, size: { w: number; h: number }, square: boolean) {
    e.preventDefault()
    e.stopPropagation()
    stopResize()
    drag = { field: f, pointer: { x: e.clientX, y: e.clientY }, from: size, square }
    opts.history.beginGesture('resize')
    window.addEventListener('mousemove', onMove)
    window.addEventListener('mouseup', stopResize)
  }

  onBeforeUnmount(stopResize)

  return { startResize, stopResize }
}
