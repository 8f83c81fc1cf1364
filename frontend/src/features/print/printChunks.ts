// A big print range goes to the printer as consecutive jobs of a few hundred
// certificates: the cost of laying a document out for print grows faster than
// its length, and the first sheets leave while later ones are still prepared.

/**
 * Certificates per job. Measured in the real window (docs/benchmarks.md):
 * jobs of 200 keep each one near a second and the page answering throughout,
 * while the fixed cost of a job stays small beside its sheets.
 */
export const CHUNK_SIZE = 200

/** Positions [start, end) of a job's list. */
export interface Chunk {
  start: number
  end: number
}

/** The consecutive chunks of a list of `total` certificates; none for an empty one. */
export function chunksOf(total: number, size: number = CHUNK_SIZE): Chunk[] {
  const n = Math.max(1, Math.floor(size))
  const out: Chunk[] = []
  for (let start = 0; start < total; start += n) out.push({ start, end: Math.min(total, start + n) })
  return out
}

/** A sheet's page number: its position in the whole job and the job's length. */
export function pageNumberLabel(pos: number, total: number): string {
  return `${pos + 1} / ${total}`
}
