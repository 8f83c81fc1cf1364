// The editor's zoom: the whole sheet fitted into the visible area, or drawn
// at a chosen share of its true size, where 100 % makes a millimetre on the
// screen as long as on paper at the screen's nominal 96 dpi. A zoomed sheet
// scrolls; a change of zoom keeps the point under the pointer (or the middle
// of the view) where it was, so the operator zooms into what they look at.
import { computed, nextTick, ref, type Ref } from 'vue'
import { DEFAULT_PAPER_WIDTH, sizeOr } from '../../certificate/geometry'

/** Pixels per millimetre at 100 %. */
export const TRUE_SCALE = 96 / 25.4

/** The zooms Ctrl+wheel steps through, as shares of the true size. */
export const ZOOM_STEPS: readonly number[] = [0.25, 0.33, 0.5, 0.67, 0.75, 1, 1.25, 1.5, 2, 3, 4]

export type Zoom = 'fit' | number

/** The next zoom step in (`dir` 1) or out (−1) from `current`, within the steps. */
export function stepZoom(current: number, dir: 1 | -1): number {
  if (dir > 0) return ZOOM_STEPS.find((z) => z > current * 1.01) ?? ZOOM_STEPS[ZOOM_STEPS.length - 1]
  return [...ZOOM_STEPS].reverse().find((z) => z < current * 0.99) ?? ZOOM_STEPS[0]
}

/** The zoom as the operator reads it: a whole percentage. */
export function zoomPercent(scale: number): string {
  return `${Math.round((scale / TRUE_SCALE) * 100)}%`
}

export function useEditorZoom(opts: {
  /** The sheet's width in mm as the template holds it. */
  paperWidth: Ref<number | ''>
  /** The preview's width in px, shared with the sheet picture. */
  previewWidth: Ref<number>
  /** Pixels per mm as the sheet is drawn. */
  scale: Ref<number>
  /** The element that scrolls the sheet. */
  scroller: Ref<HTMLElement | null>
}) {
  const zoom = ref<Zoom>('fit')
  const fitted = computed(() => zoom.value === 'fit')
  const percent = computed(() => zoomPercent(opts.scale.value))

  function sheetEl(): HTMLElement | null {
    return opts.scroller.value?.querySelector<HTMLElement>('.paper') ?? null
  }

  /** Draws the sheet at the chosen zoom, then scrolls so `anchor` (client px) shows the same spot of the sheet. */
  async function setZoom(z: Zoom, anchor?: { x: number; y: number }) {
    const scroller = opts.scroller.value
    const sheet = sheetEl()
    const view = scroller?.getBoundingClientRect()
    const at = anchor ?? (view ? { x: view.left + view.width / 2, y: view.top + view.height / 2 } : null)
    const before = sheet?.getBoundingClientRect()
    const oldScale = opts.scale.value
    zoom.value = z
    if (z !== 'fit') opts.previewWidth.value = sizeOr(opts.paperWidth.value, DEFAULT_PAPER_WIDTH) * z * TRUE_SCALE
    if (!scroller || !before || !at || !(oldScale > 0)) return
    // The spot in mm, from the sheet's corner, that lay under the anchor.
    const mm = { x: (at.x - before.left) / oldScale, y: (at.y - before.top) / oldScale }
    await nextTick()
    const after = sheetEl()?.getBoundingClientRect()
    if (!after) return
    const s = opts.scale.value
    scroller.scrollLeft += after.left + mm.x * s - at.x
    scroller.scrollTop += after.top + mm.y * s - at.y
  }

  /** Ctrl+wheel: one step in or out per turn, around the pointer. */
  function onWheel(e: WheelEvent) {
    if (!e.ctrlKey || e.deltaY === 0) return
    e.preventDefault()
    const current = opts.scale.value / TRUE_SCALE
    void setZoom(stepZoom(current, e.deltaY < 0 ? 1 : -1), { x: e.clientX, y: e.clientY })
  }

  /** A change of paper width keeps the zoom, not the picture's width. */
  function followPaper() {
    if (typeof zoom.value === 'number')
      opts.previewWidth.value = sizeOr(opts.paperWidth.value, DEFAULT_PAPER_WIDTH) * zoom.value * TRUE_SCALE
  }

  return { zoom, fitted, percent, setZoom, onWheel, followPaper }
}
