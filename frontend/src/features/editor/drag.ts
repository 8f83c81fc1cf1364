// Dragging a field on a preview sheet. Each move is computed from where the
// drag started, so the 0.1 mm rounding never accumulates over many moves.

/** Rounds to the nearest 0.1, halves upward. */
export function roundTenth(v: number): number {
  // Going through a decimal string keeps 12.35 from landing on 12.3 because of
  // its binary neighbour 12.3499999…; Math.round then takes the half upward.
  const scaled = Number((v * 10).toPrecision(12))
  return Math.round(scaled) / 10
}

export interface DragStart {
  pointerX: number
  pointerY: number
  fieldX: number
  fieldY: number
}

/** Field position for the pointer at (px, py) while dragging at `scale` px per mm. */
export function dragPosition(start: DragStart, px: number, py: number, scale: number): { x: number; y: number } {
  const s = scale && Number.isFinite(scale) ? scale : 1
  return {
    x: roundTenth(Number(start.fieldX || 0) + (px - start.pointerX) / s),
    y: roundTenth(Number(start.fieldY || 0) + (py - start.pointerY) / s),
  }
}
