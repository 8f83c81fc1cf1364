// Small copies of the pictures of pre-printed sheets, for the template cards.
// A picture can be megabytes and tens of millions of pixels: each is fetched
// and scaled down once, one at a time, and only the small copy is kept, so a
// list of fifty templates (many sharing one picture) stays quick.
import { backgroundImageUrl } from '../../certificate/backgroundImages'

/** The small copy's longer side, in px: a card's sheet is drawn about 110 px high. */
const THUMB_PX = 240

const thumbs = new Map<string, Promise<string>>()
let queue: Promise<unknown> = Promise.resolve()

async function scaleDown(url: string): Promise<string> {
  const canvas = document.createElement('canvas')
  // Without a canvas (the unit tests' DOM) the picture is shown as it is.
  const ctx = /jsdom/i.test(navigator.userAgent) ? null : canvas.getContext('2d')
  if (!ctx) return url
  const img = new Image()
  img.src = url
  await img.decode()
  const k = Math.min(1, THUMB_PX / Math.max(img.naturalWidth, img.naturalHeight))
  canvas.width = Math.max(1, Math.round(img.naturalWidth * k))
  canvas.height = Math.max(1, Math.round(img.naturalHeight * k))
  ctx.drawImage(img, 0, 0, canvas.width, canvas.height)
  return canvas.toDataURL('image/jpeg', 0.85)
}

/** The small copy of the picture of that name, as a data: URL. A failed read is tried again next time. */
export function pictureThumb(name: string): Promise<string> {
  let thumb = thumbs.get(name)
  if (thumb) return thumb
  // One picture at a time: decoding several large ones at once would hold the page.
  thumb = queue.then(async () => scaleDown(await backgroundImageUrl(name)))
  queue = thumb.catch(() => undefined)
  thumbs.set(name, thumb)
  thumb.catch(() => {
    if (thumbs.get(name) === thumb) thumbs.delete(name)
  })
  return thumb
}
