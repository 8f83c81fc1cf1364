// What the operator typed into the login form. It outlives the screen: the
// mail is still there after a logout; the password is dropped with the
// session it opened.
import { defineStore } from 'pinia'
import { ref, watch } from 'vue'
import { useSessionStore } from '../../stores/session'

export const useLoginForm = defineStore('loginForm', () => {
  const mail = ref('')
  const password = ref('')
  const session = useSessionStore()
  watch(
    () => session.user,
    (user, before) => {
      if (before && !user) password.value = ''
    },
    { flush: 'sync' },
  )
  return { mail, password }
})
