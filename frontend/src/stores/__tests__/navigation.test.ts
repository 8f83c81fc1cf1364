import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { CLOSE_PATH, setTransport } from '../../api/runtime'
import type { Template } from '../../api/types'
import { useNavigationStore } from '../navigation'

const tpl = { id: 't1', name: '奖状', paperWidth: 297, paperHeight: 210, fields: [] } as unknown as Template

describe('closing the window', () => {
  let sent: string[]

  beforeEach(() => {
    setActivePinia(createPinia())
    sent = []
    setTransport(async (path) => {
      sent.push(path)
      return { status: 204, contentType: '', body: '' }
    })
  })
  afterEach(() => setTransport(null))

  it('closes at once with nothing unsaved, in the editor or elsewhere', () => {
    const nav = useNavigationStore()
    expect(nav.requestClose()).toBe(true)
    nav.edit(tpl)
    expect(nav.requestClose()).toBe(true)
    nav.editorDirty = true
    nav.chooseMenu('print')
    nav.confirmLeave()
    expect(nav.requestClose()).toBe(true)
    expect(sent).toEqual([])
  })

  it('asks the question of leaving the editor, and lets the host close only when the operator agrees', async () => {
    const nav = useNavigationStore()
    nav.edit(tpl)
    nav.editorDirty = true
    expect(nav.requestClose()).toBe(false)
    expect(nav.pendingLeave).not.toBeNull()
    nav.stayInEditor()
    await Promise.resolve()
    expect(sent).toEqual([])
    expect(nav.requestClose()).toBe(false)
    nav.confirmLeave()
    await Promise.resolve()
    expect(sent).toEqual([CLOSE_PATH])
  })
})
