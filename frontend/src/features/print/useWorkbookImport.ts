// The workbook on the print page: importing it through the host's open
// dialog, and which of its columns feeds which field.
import { computed, ref, shallowRef, type Ref } from 'vue'
import { PrintService } from '../../api/services'
import { messageOf } from '../../api/runtime'
import type { ExcelData, TemplateField } from '../../api/types'
import { headersWithNumber } from './certificateNumbers'
import { autoMatch, type FieldMapping } from './matching'
import { importedNote } from './importNote'
import type { PageStatus } from './pageStatus'

export function useWorkbookImport(
  status: PageStatus,
  fields: Ref<TemplateField[]>,
  /** Called as a new workbook comes in, before anything is drawn with it. */
  onImported: (data: ExcelData) => void,
) {
  // Replaced whole on each import and never changed in place: a shallow ref
  // keeps thousands of rows out of the deep reactivity.
  const excelData = shallowRef<ExcelData | null>(null)
  const fieldMapping = ref<FieldMapping>({})
  const loading = ref(false)
  const headers = computed(() => excelData.value?.headers ?? [])
  const rows = computed(() => excelData.value?.rows ?? [])
  const totalCount = computed(() => rows.value.length)

  /** Imports a workbook; resolves with it, or null when none was taken. */
  async function importExcel(): Promise<ExcelData | null> {
    status.errorMsg.value = ''
    status.infoMsg.value = ''
    loading.value = true
    try {
      const data = await PrintService.ImportExcel()
      if (!status.alive() || !data) return null
      excelData.value = data
      onImported(data)
      fieldMapping.value = fields.value.length > 0 ? autoMatch(fields.value, headersWithNumber(data.headers)) : {}
      status.infoMsg.value = importedNote(data)
      return data
    } catch (e) {
      if (status.alive()) status.errorMsg.value = messageOf(e)
      return null
    } finally {
      loading.value = false
    }
  }

  function setColumn(fieldId: string, col: number) {
    fieldMapping.value[fieldId] = col
  }

  return { excelData, fieldMapping, loading, headers, rows, totalCount, importExcel, setColumn }
}

export type WorkbookImport = ReturnType<typeof useWorkbookImport>
