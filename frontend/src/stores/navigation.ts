// Where the operator is: the menu, the template screens' list or editor, the
// template handed to the editor (with the sample record it shows), and the
// guard that asks before unsaved edits are left behind.
import { defineStore } from 'pinia'
import { ref, shallowRef } from 'vue'
import { TemplateService } from '../api/services'
import { closeWindow, messageOf } from '../api/runtime'
import type { Template } from '../api/types'
import { useSessionStore } from './session'

export type Menu = 'print' | 'template'
export type TemplateView = 'list' | 'editor'

export const useNavigationStore = defineStore('navigation', () => {
  const menu = ref<Menu>('template')
  const view = ref<TemplateView>('list')
  // Records from the host are handed on as they came; nothing here edits them.
  const editing = shallowRef<Template | null>(null)
  const sampleData = shallowRef<Record<string, string>>({})
  const sampleSource = ref('')
  // A new editor for every hand-over, even when the same template comes twice.
  const editorKey = ref(0)
  // The open editor holds changes that are not saved; leaving it asks first.
  const editorDirty = ref(false)
  // What leaving would do, while the operator is asked whether to leave.
  const pendingLeave = shallowRef<(() => unknown) | null>(null)

  function edit(tpl: Template, sample?: Record<string, string> | null, source?: string | null) {
    editing.value = tpl
    sampleData.value = sample ?? {}
    sampleSource.value = source ?? ''
    editorKey.value++
    view.value = 'editor'
    menu.value = 'template'
  }

  async function create(): Promise<boolean> {
    try {
      const tpl = await TemplateService.NewTemplate()
      if (tpl) {
        editing.value = tpl
        sampleData.value = {}
        sampleSource.value = ''
        editorKey.value++
        view.value = 'editor'
        return true
      }
    } catch (e) {
      // The main frame has no message line; the login screen shows it later.
      useSessionStore().message = messageOf(e)
    }
    return false
  }

  // The print page's way in for a first template: the template list's create.
  async function createFromPrint() {
    if (await create()) menu.value = 'template'
  }

  function editorShown(): boolean {
    return menu.value === 'template' && view.value === 'editor' && editing.value !== null
  }

  /** Runs `leave` at once, or after the operator agrees to drop the editor's unsaved changes. */
  function leaveEditor(leave: () => unknown) {
    if (editorShown() && editorDirty.value) pendingLeave.value = leave
    else leave()
  }

  function confirmLeave() {
    const leave = pendingLeave.value
    pendingLeave.value = null
    editorDirty.value = false
    leave?.()
  }

  /**
   * The operator closes the window: true when it may close at once; false
   * while they are asked, the window closing if they agree.
   */
  function requestClose(): boolean {
    if (!(editorShown() && editorDirty.value)) return true
    pendingLeave.value = closeWindow
    return false
  }

  function stayInEditor() {
    pendingLeave.value = null
  }

  function chooseMenu(to: Menu) {
    if (to !== menu.value) leaveEditor(() => (menu.value = to))
  }

  function showList() {
    view.value = 'list'
  }

  return {
    menu,
    view,
    editing,
    sampleData,
    sampleSource,
    editorKey,
    editorDirty,
    pendingLeave,
    edit,
    create,
    createFromPrint,
    leaveEditor,
    confirmLeave,
    stayInEditor,
    requestClose,
    chooseMenu,
    showList,
  }
})
