// The print page's state, shared by the page and its pieces: the page
// composes it once and provides it; each piece takes what it shows.
import { computed, inject, provide, ref, shallowRef, type InjectionKey } from 'vue'
import type { Template, TemplateField } from '../../api/types'
import { usePreviewNumber } from './certificateNumbers'
import { recordIdentity, useRecordKey } from './recordKey'
import type { RowIdentity } from './recordStatus'
import { usePrintRange } from './usePrintRange'
import { usePrintRun } from './usePrintRun'
import { useRecordStatus } from './useRecordStatus'
import { usePrintSettings } from './usePrintSettings'
import { useWorkbookImport } from './useWorkbookImport'

export type { PageStatus } from './pageStatus'

export function createPrintPage() {
  const errorMsg = ref('')
  const infoMsg = ref('')
  let alive = true
  const status = { errorMsg, infoMsg, alive: () => alive }

  const templates = ref<Template[]>([])
  const selectedTemplateId = ref('')
  // The list came back empty: a first run, or every template was deleted.
  const noTemplates = ref(false)
  const currentTemplate = computed(() => templates.value.find((t) => t.id === selectedTemplateId.value) ?? null)
  const fields = computed<TemplateField[]>(() => currentTemplate.value?.fields ?? [])
  const previewIndex = ref(0)
  const printArea = shallowRef<HTMLElement | null>(null)

  const workbook = useWorkbookImport(
    status,
    fields,
    (data) => {
      previewIndex.value = 0
      range.selectAll(data.rows.length)
    },
    selectedTemplateId,
  )
  const range = usePrintRange(workbook.totalCount)
  const settings = usePrintSettings(status)
  const recordKey = useRecordKey(status, currentTemplate, workbook.headers, workbook.rows)
  const fileName = computed(() => workbook.excelData.value?.fileName ?? '')
  const previewNumber = usePreviewNumber({ status, currentTemplate, ...workbook, fileName, previewIndex })

  // The font that fields without one of their own print in.
  function printFont(): string {
    return getComputedStyle(printArea.value ?? document.body).fontFamily
  }

  // Statuses follow a record by the key column the operator marks, as its certificate number does.
  const statusIdentity = computed<RowIdentity>(() => {
    const column = recordKey.column.value
    return (row, index) => recordIdentity(row, column, index)
  })
  const statuses = useRecordStatus({ status, currentTemplate, workbook, range, identity: statusIdentity })
  const run = usePrintRun({
    status,
    currentTemplate,
    workbook,
    range,
    settings,
    printArea,
    printFont,
    onNumbered: previewNumber.numbered,
    statuses,
  })

  function dispose() {
    alive = false
    statuses.dispose()
    // A job that has left finishes on its own; nothing follows it.
    run.cancel()
  }

  return {
    status,
    templates,
    selectedTemplateId,
    noTemplates,
    currentTemplate,
    fields,
    previewIndex,
    printArea,
    workbook,
    range,
    settings,
    run,
    recordKey,
    previewNumber,
    statuses,
    printFont,
    dispose,
  }
}

export type PrintPageState = ReturnType<typeof createPrintPage>

const KEY: InjectionKey<PrintPageState> = Symbol('print page')

export function providePrintPage(state: PrintPageState) {
  provide(KEY, state)
}

export function usePrintPage(): PrintPageState {
  const state = inject(KEY)
  if (!state) throw new Error('usePrintPage outside the print page')
  return state
}
