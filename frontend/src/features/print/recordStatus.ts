// What became of each record's sheet: the statuses the host keeps for a
// template and a workbook, matched to the rows of the table now imported by
// each record's identity, and told apart where a record's values changed
// since its sheet went out (a corrected workbook imported again).
import type { RecordStatus } from '../../api/types'

/** A record's status as the page shows it; 'changed' is worked out, never stored. */
export type SheetStatus = 'unprinted' | 'printed' | 'confirmed' | 'void' | 'changed'

export const STATUS_LABELS: Record<SheetStatus, string> = {
  unprinted: '未打印',
  printed: '已打印',
  confirmed: '已确认',
  void: '作废',
  changed: '已修改',
}

/** The identity of the row at `index` of the table, as the record key column gives it. */
export type RowIdentity = (row: readonly string[], index: number) => string

/** Until the operator marks a key column, a record is known by its first column. */
export const firstColumnIdentity: RowIdentity = (row) => row[0] ?? ''

/**
 * Each row's key: its identity, with "#2", "#3", … for the second and later
 * rows of the same identity (two entrants of one name), so no two rows share one.
 */
export function rowKeys(rows: readonly (readonly string[])[], identity: RowIdentity): string[] {
  const seen = new Map<string, number>()
  return rows.map((row, index) => {
    const id = identity(row, index)
    const n = (seen.get(id) ?? 0) + 1
    seen.set(id, n)
    return n === 1 ? id : `${id}#${n}`
  })
}

/** A short digest of a row's values: two rows with the same values have the same one. */
export function fingerprint(row: readonly string[]): string {
  // Two independent 32-bit FNV-1a runs make a collision between a record and
  // its own correction too unlikely to matter.
  let a = 0x811c9dc5
  let b = 0x01000193 ^ row.length
  for (const cell of row) {
    for (let i = 0; i < cell.length; i++) {
      const c = cell.charCodeAt(i)
      a = Math.imul(a ^ c, 0x01000193)
      b = Math.imul(b ^ c, 0x5bd1e995) ^ (b >>> 15)
    }
    a = Math.imul(a ^ 0x1f, 0x01000193)
    b = Math.imul(b ^ 0x1f, 0x5bd1e995) ^ (b >>> 15)
  }
  return (a >>> 0).toString(16).padStart(8, '0') + (b >>> 0).toString(16).padStart(8, '0')
}

/** The statuses of the table's rows, by 0-based row index. */
export class StatusTable {
  private readonly byKey = new Map<string, RecordStatus>()
  private readonly keys: string[]
  private readonly prints: string[]

  constructor(
    private readonly rows: readonly (readonly string[])[],
    identity: RowIdentity,
    stored: readonly RecordStatus[] = [],
  ) {
    this.keys = rowKeys(rows, identity)
    this.prints = new Array<string>(rows.length)
    for (const s of stored) this.byKey.set(s.key, s)
  }

  get size(): number {
    return this.rows.length
  }

  keyOf(index: number): string {
    return this.keys[index]
  }

  private printOf(index: number): string {
    return (this.prints[index] ??= fingerprint(this.rows[index]))
  }

  statusOf(index: number): SheetStatus {
    const s = this.byKey.get(this.keys[index])
    if (!s || s.status === 'unprinted') return 'unprinted'
    return s.fingerprint === this.printOf(index) ? s.status : 'changed'
  }

  /** Sets the rows' status here and gives the changes for the host. */
  set(indices: readonly number[], status: RecordStatus['status']): RecordStatus[] {
    const changes = indices.map((i) => ({ key: this.keys[i], fingerprint: this.printOf(i), status }))
    for (const c of changes) {
      if (status === 'unprinted') this.byKey.delete(c.key)
      else this.byKey.set(c.key, c)
    }
    return changes
  }

  /** How many of the listed rows the operator has confirmed (and not changed since). */
  confirmedIn(list: readonly number[]): number {
    let n = 0
    for (const i of list) if (this.statusOf(i) === 'confirmed') n++
    return n
  }

  /** The listed rows that are not confirmed, in their order. */
  unconfirmedOf(list: readonly number[]): number[] {
    return list.filter((i) => this.statusOf(i) !== 'confirmed')
  }

  /** The next row after `from` (round the end to the start) that is not confirmed; null when all are. */
  nextUnconfirmed(from: number): number | null {
    const n = this.rows.length
    for (let step = 1; step <= n; step++) {
      const i = (from + step) % n
      if (this.statusOf(i) !== 'confirmed') return i
    }
    return null
  }

  counts(): Record<SheetStatus, number> {
    const out: Record<SheetStatus, number> = { unprinted: 0, printed: 0, confirmed: 0, void: 0, changed: 0 }
    for (let i = 0; i < this.rows.length; i++) out[this.statusOf(i)]++
    return out
  }
}
