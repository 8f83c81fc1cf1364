// The records' pictures as the host hands them over: a job's names in one
// call, scaled for the box they are drawn in, kept here by name and box for
// as long as they are in use. The preview asks for the record in view; a
// print run fetches each job's pictures before its sheets are built; the
// check before printing asks the host only whether each can be read.
import { ref } from 'vue'
import { PrintService } from '../api/services'
import type { RecordPicture } from '../api/types'
import { messageOf } from '../api/runtime'

export type PictureFit = 'contain' | 'cover'

export interface PictureBox {
  widthMm: number
  heightMm: number
  fit: PictureFit
}

/** A picture ready to draw, or why there is none; absent while it is not fetched. */
export type PictureState = { url: string } | { error: string }

/** The most names one call carries (the host takes as many). */
const BATCH = 400
/** Pictures kept: the preview's and one job's. */
const KEEP = 1200

const pictures = new Map<string, PictureState>()
const checks = new Map<string, string>()
const pending = new Set<string>()

/** Bumped whenever pictures arrive, so that what draws them draws again. */
export const picturesVersion = ref(0)

function keyOf(name: string, box: PictureBox): string {
  return `${box.widthMm}\u0000${box.heightMm}\u0000${box.fit}\u0000${name}`
}

export function pictureState(name: string, box: PictureBox): PictureState | undefined {
  return pictures.get(keyOf(name, box))
}

function keep(key: string, state: PictureState) {
  if (pictures.size >= KEEP) pictures.delete(pictures.keys().next().value!)
  pictures.set(key, state)
}

async function inBatches(
  names: string[],
  box: PictureBox,
  checkOnly: boolean,
  take: (p: RecordPicture) => void,
): Promise<void> {
  for (let i = 0; i < names.length; i += BATCH) {
    const part = names.slice(i, i + BATCH)
    let got: RecordPicture[]
    try {
      got = await PrintService.LoadRecordPictures({ names: part, ...box, checkOnly })
    } catch (e) {
      const error = messageOf(e)
      got = part.map((name) => ({ name, error }))
    }
    got.forEach(take)
  }
}

/** Fetches the pictures of `names` for `box` that are not here yet. */
export async function loadPictures(names: readonly string[], box: PictureBox): Promise<void> {
  const wanted = [...new Set(names)].filter(
    (n) => n !== '' && !pictures.has(keyOf(n, box)) && !pending.has(keyOf(n, box)),
  )
  if (wanted.length === 0) return
  for (const n of wanted) pending.add(keyOf(n, box))
  try {
    await inBatches(wanted, box, false, (p) =>
      keep(keyOf(p.name, box), p.dataUrl ? { url: p.dataUrl } : { error: p.error || '无法读取图片' }),
    )
  } finally {
    for (const n of wanted) pending.delete(keyOf(n, box))
    picturesVersion.value++
  }
}

/** Asks the host whether each of `names` can be read, without fetching them; the reasons are kept for pictureProblem. */
export async function checkPictures(names: readonly string[]): Promise<void> {
  const wanted = [...new Set(names)].filter((n) => n !== '')
  await inBatches(wanted, { widthMm: 1, heightMm: 1, fit: 'contain' }, true, (p) => checks.set(p.name, p.error ?? ''))
}

/** Why the picture `name` cannot be printed, as the last check found; '' when it can (or was not checked). */
export function pictureProblem(name: string): string {
  return checks.get(name) ?? ''
}

/** Forgets everything fetched: another folder was chosen. */
export function forgetPictures(): void {
  pictures.clear()
  checks.clear()
  picturesVersion.value++
}

/** Pictures put in place by tests. */
export function putPicture(name: string, box: PictureBox, state: PictureState): void {
  keep(keyOf(name, box), state)
  picturesVersion.value++
}
