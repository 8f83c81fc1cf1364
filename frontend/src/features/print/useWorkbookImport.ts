// The workbook on the print page: importing it through the host's open
// dialog, reading the same file again another way (sheet, header row, a text
// file's encoding or delimiter), which of its columns feeds which field, and
// the template's choices kept for its next import.
import { computed, ref, shallowRef, type Ref } from 'vue'
import { PrintService } from '../../api/services'
import { messageOf } from '../../api/runtime'
import type { ExcelData, ImportChoices, ImportOptions, TemplateField } from '../../api/types'
import { headersWithNumber } from './certificateNumbers'
import { autoMatch, type FieldMapping } from './matching'
import { appliedNote, importedNote } from './importNote'
import type { PageStatus } from './pageStatus'
import { shownTable, valueIndex } from './shownTable'

/** What the operator set by hand for the file on the page; unset: as detected, or the first. */
export interface ReadChoices {
  sheet?: string
  headerRow?: number
  encoding?: string
  delimiter?: string
}

export function fileKind(data: ExcelData): 'workbook' | 'text' {
  return data.textFile ? 'text' : 'workbook'
}

/** Field id → header matched by hand, applied over a fresh mapping where the header is there. */
export function applyColumns(mapping: FieldMapping, columns: Record<string, string>, headers: readonly string[]) {
  let applied = 0
  for (const [id, header] of Object.entries(columns)) {
    if (header === '') {
      mapping[id] = -1
      applied++
      continue
    }
    const col = headers.indexOf(header)
    if (col >= 0) {
      mapping[id] = col
      applied++
    }
  }
  return applied
}

export function useWorkbookImport(
  status: PageStatus,
  fields: Ref<TemplateField[]>,
  /** Called as a new workbook comes in, before anything is drawn with it. */
  onImported: (data: ExcelData) => void,
  /** The template whose choices are kept; '' for none. */
  templateId: Ref<string> = ref(''),
) {
  // Replaced whole on each import and never changed in place: a shallow ref
  // keeps thousands of rows out of the deep reactivity.
  const excelData = shallowRef<ExcelData | null>(null)
  const fieldMapping = ref<FieldMapping>({})
  const loading = ref(false)
  const headers = computed(() => excelData.value?.headers ?? [])
  const rows = computed(() => excelData.value?.rows ?? [])
  const totalCount = computed(() => rows.value.length)
  const byHand = ref<ReadChoices>({})
  let handColumns: Record<string, string> = {}

  const values = computed(() => (excelData.value ? valueIndex(excelData.value) : new Map<number, number>()))
  /** The table as certificates show it: formatted fields read made columns. */
  const shown = computed(() => shownTable(excelData.value, fields.value, fieldMapping.value, values.value))

  async function read(options: ImportOptions | undefined, kept: ImportChoices | null): Promise<ExcelData | null> {
    status.errorMsg.value = ''
    status.infoMsg.value = ''
    loading.value = true
    try {
      const data = await PrintService.ImportExcel(options)
      if (!status.alive() || !data) return null
      excelData.value = data
      onImported(data)
      const mapping = fields.value.length > 0 ? autoMatch(fields.value, headersWithNumber(data.headers)) : {}
      let note = importedNote(data)
      if (kept) {
        const applied = keptApplied(data, kept)
        handColumns = { ...(kept.columns ?? {}) }
        applied.columns = applyColumns(mapping, handColumns, data.headers)
        note += appliedNote(applied)
      } else {
        applyColumns(mapping, handColumns, data.headers)
      }
      fieldMapping.value = mapping
      status.infoMsg.value = note
      return data
    } catch (e) {
      if (status.alive()) status.errorMsg.value = messageOf(e)
      return null
    } finally {
      loading.value = false
    }
  }

  /** Which kept choices the file took; they become this file's choices by hand. */
  function keptApplied(data: ExcelData, kept: ImportChoices) {
    const applied: Parameters<typeof appliedNote>[0] = { columns: 0 }
    byHand.value = {}
    if (kept.kind !== fileKind(data)) return applied
    const hand: ReadChoices = {}
    if (kept.headerRow && kept.headerRow > 1 && data.headerRow === kept.headerRow) {
      hand.headerRow = applied.headerRow = kept.headerRow
    }
    if (kept.sheet && data.sheet === kept.sheet) hand.sheet = applied.sheet = kept.sheet
    if (kept.encoding && data.textFile?.encoding === kept.encoding) hand.encoding = applied.encoding = kept.encoding
    if (kept.delimiter && data.textFile?.delimiter === kept.delimiter) {
      hand.delimiter = applied.delimiter = kept.delimiter
    }
    byHand.value = hand
    return applied
  }

  async function keptChoices(): Promise<ImportChoices | null> {
    if (!templateId.value) return null
    try {
      const c = await PrintService.GetImportChoices(templateId.value)
      return c.kind ? c : null
    } catch {
      return null // the choices only spare clicks: without them the import goes on as detected
    }
  }

  /** Imports a file through the dialog, with the template's kept choices; resolves with it, or null. */
  async function importExcel(): Promise<ExcelData | null> {
    const kept = await keptChoices()
    if (!status.alive()) return null
    handColumns = {}
    const options: ImportOptions | undefined = kept
      ? {
          kind: kept.kind || undefined,
          sheet: kept.sheet || undefined,
          headerRow: kept.headerRow || undefined,
          encoding: kept.encoding || undefined,
          delimiter: kept.delimiter || undefined,
        }
      : undefined
    // Nothing applied yet: what the file takes is known from the reply.
    byHand.value = {}
    return read(options, kept)
  }

  /** Reads the same file again with a choice changed by hand; the other choices stay. */
  async function readAgain(change: ReadChoices): Promise<ExcelData | null> {
    const data = excelData.value
    if (!data || loading.value) return null
    const next: ReadChoices = { ...byHand.value, ...change }
    const options: ImportOptions = { again: true, ...next }
    // A sheet by hand, or the one on the page: another header row reads the same sheet.
    if (!options.sheet && data.sheet) options.sheet = data.sheet
    const read2 = await read(options, null)
    if (!read2) return null
    byHand.value = next
    saveChoices()
    return read2
  }

  function setColumn(fieldId: string, col: number) {
    fieldMapping.value[fieldId] = col
    handColumns[fieldId] = col >= 0 ? (headers.value[col] ?? '') : ''
    saveChoices()
  }

  function saveChoices() {
    const data = excelData.value
    const id = templateId.value
    if (!data || !id) return
    const hand = byHand.value
    const choices: ImportChoices = {
      kind: fileKind(data),
      headerRow: hand.headerRow && hand.headerRow > 1 ? hand.headerRow : undefined,
      sheet: hand.sheet,
      encoding: hand.encoding,
      delimiter: hand.delimiter,
      columns: { ...handColumns },
    }
    // Best effort: a choice that could not be kept costs a click next time, nothing more.
    PrintService.SaveImportChoices(id, choices).catch(() => undefined)
  }

  return {
    excelData,
    fieldMapping,
    loading,
    headers,
    rows,
    totalCount,
    byHand,
    shown,
    importExcel,
    readAgain,
    setColumn,
  }
}

export type WorkbookImport = ReturnType<typeof useWorkbookImport>
