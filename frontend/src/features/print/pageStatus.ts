// What every part of the print page reports through: kept apart from the
// page's composition so that the parts depend on it, not on the page.
import type { Ref } from 'vue'

/** The page's two message lines, and whether the page is still on screen. */
export interface PageStatus {
  errorMsg: Ref<string>
  infoMsg: Ref<string>
  /** False once the page is gone: late answers change nothing. */
  alive: () => boolean
}
