// The session: who is signed in (or that the operator works offline), the
// server address the login goes to, and the message line of the login
// screen, which is where a failure on a screen without one is told later.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { AuthService } from '../api/services'
import type { UserInfo } from '../api/types'

/** The host's own default; the address starts with it until GetServerURL answers. */
export const DEFAULT_SERVER_URL = 'http://localhost:8081'

export const useSessionStore = defineStore('session', () => {
  const serverUrl = ref(DEFAULT_SERVER_URL)
  const user = shallowRef<UserInfo | null>(null)
  const loggedIn = ref(false)
  const offline = ref(false)
  const message = ref('')
  /** The working screens show: signed in, or offline. */
  const inside = computed(() => loggedIn.value || offline.value)

  async function loadServerUrl() {
    try {
      serverUrl.value = await AuthService.GetServerURL()
    } catch {
      // The field keeps the default; the next save or login stores what is typed.
    }
  }

  function signedIn(u: UserInfo) {
    user.value = u
    loggedIn.value = true
    offline.value = false
  }

  function goOffline() {
    offline.value = true
    loggedIn.value = false
  }

  async function logout() {
    try {
      await AuthService.Logout()
    } catch {
      // Leaving never depends on the server.
    }
    user.value = null
    loggedIn.value = false
  }

  /** The top bar's way out: back to the login screen, ending the session when there is one. */
  async function exit() {
    if (offline.value) {
      offline.value = false
      return
    }
    await logout()
  }

  return { serverUrl, user, loggedIn, offline, message, inside, loadServerUrl, signedIn, goOffline, logout, exit }
})
