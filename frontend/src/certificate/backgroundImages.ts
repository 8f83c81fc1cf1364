// The pictures of pre-printed sheets, as data: URLs, fetched from the host
// once each: the editor, the preview and the print all show the same picture,
// and a picture can be megabytes. A few are kept; a failed read is tried
// again next time.
import { TemplateService } from '../api/services'
import type { BackgroundImage } from '../api/types'

const KEPT = 4
const cache = new Map<string, Promise<string>>()

function keep(name: string, url: Promise<string>): Promise<string> {
  cache.delete(name)
  cache.set(name, url)
  while (cache.size > KEPT) cache.delete(cache.keys().next().value as string)
  url.catch(() => {
    if (cache.get(name) === url) cache.delete(name)
  })
  return url
}

/** The picture of that name as a data: URL. */
export function backgroundImageUrl(name: string): Promise<string> {
  return cache.get(name) ?? keep(name, TemplateService.GetBackgroundImage(name))
}

/** A picture just chosen: it needs no second trip to the host. */
export function rememberBackgroundImage(picture: BackgroundImage): void {
  keep(picture.name, Promise.resolve(picture.dataUrl))
}
