// Certificate numbers on the print page. The number is one more column of
// the record, 证书编号, after the workbook's own: a text field matched to it
// shows the number, and a pattern that names {证书编号} gets it (a column of
// the workbook with that name comes first and wins). The host gives the
// numbers (they are kept in its data folder) when a run's records are first
// printed or exported; the preview shows a record's number once it has one,
// and the shape of the number until then.
import { ref, shallowRef, watch, type Ref } from 'vue'
import { PrintService } from '../../api/services'
import type { Template, TemplateField } from '../../api/types'
import { fullRule, NUMBER_NAME, numberShape } from '../../certificate/numbering'
import { colIndex, type FieldMapping } from './matching'
import { keyColumnIndex, recordIdentities, recordIdentity } from './recordKey'
import type { PageStatus } from './pageStatus'

export { NUMBER_NAME }
const NUMBER_IN_PATTERN = `{${NUMBER_NAME}}`

/** The number's column: the one after the workbook's own. */
export function numberColumn(headers: readonly string[]): number {
  return headers.length
}

/** The workbook's headers and the number's, for matching fields and filling patterns. */
export function headersWithNumber(headers: readonly string[]): string[] {
  return [...headers, NUMBER_NAME]
}

/** Whether any field shows the number: matched to its column, or naming it in a pattern. */
export function showsNumber(
  fields: readonly TemplateField[] | null | undefined,
  mapping: FieldMapping,
  headers: readonly string[],
): boolean {
  const col = numberColumn(headers)
  return (fields ?? []).some((f) => colIndex(mapping, f) === col || (f.content ?? '').includes(NUMBER_IN_PATTERN))
}

/** A record with its number in the number column (the record's own cells kept; missing ones empty). */
export function withNumber(row: readonly string[] | undefined, width: number, value: string): string[] {
  const out = new Array<string>(width + 1)
  for (let i = 0; i < width; i++) out[i] = row?.[i] ?? ''
  out[width] = value
  return out
}

/** The rows with each listed record's number put in; rows that are not listed stay as they are. */
export function numberedRows(
  rows: readonly (readonly string[])[],
  width: number,
  list: readonly number[],
  numbers: readonly string[],
): (readonly string[])[] {
  const out = rows.slice()
  list.forEach((i, k) => (out[i] = withNumber(rows[i], width, numbers[k] ?? '')))
  return out
}

/** What a print or export run needs to number its records. */
export interface NumberedJob {
  template: Template
  rows: readonly (readonly string[])[]
  mapping: FieldMapping
  list: readonly number[]
}

/**
 * Numbers the run's records on the host (those numbered before keep theirs)
 * and puts the numbers into the job's rows. A template that shows no number
 * gives none. Throws the host's message when the numbers could not be kept:
 * a number that might be given again must not print.
 */
export async function numberRun(job: NumberedJob, headers: readonly string[], fileName: string): Promise<boolean> {
  if (!showsNumber(job.template.fields, job.mapping, headers) || job.list.length === 0) return false
  const keys = recordIdentities(job.rows, keyColumnIndex(job.template, headers), job.list)
  const numbers = await PrintService.AssignCertificateNumbers({
    templateId: job.template.id,
    fileName,
    keys,
    rule: fullRule(job.template.numbering),
  })
  job.rows = numberedRows(job.rows, numberColumn(headers), job.list, numbers)
  return true
}

/** The run's rows for the check before printing: each listed record with the number's shape. */
export function rowsForCheck(job: NumberedJob, headers: readonly string[]): readonly (readonly string[])[] {
  if (!showsNumber(job.template.fields, job.mapping, headers)) return job.rows
  const shape = numberShape(job.template.numbering)
  return numberedRows(
    job.rows,
    numberColumn(headers),
    job.list,
    job.list.map(() => shape),
  )
}

/**
 * The number of the record in view, looked up on the host (never given
 * here), and its row with the number in: the number once given, the shape
 * until then. Looked up again after every run.
 */
export function usePreviewNumber(opts: {
  status: PageStatus
  currentTemplate: Ref<Template | null>
  headers: Ref<readonly string[]>
  rows: Ref<readonly (readonly string[])[]>
  fileName: Ref<string>
  previewIndex: Ref<number>
}) {
  const { currentTemplate, headers, rows, fileName, previewIndex } = opts
  const number = ref('')
  const row = shallowRef<readonly string[] | undefined>(undefined)
  // Bumped after a run has numbered records.
  const runs = ref(0)
  let asked = 0

  watch(
    [currentTemplate, headers, rows, fileName, previewIndex, runs, () => currentTemplate.value?.recordKeyColumn],
    async () => {
      const t = currentTemplate.value
      const index = previewIndex.value
      const own = rows.value[index]
      const shape = numberShape(t?.numbering)
      number.value = ''
      row.value = own === undefined ? undefined : withNumber(own, headers.value.length, shape)
      if (!t || own === undefined) return
      const ticket = ++asked
      try {
        const key = recordIdentity(own, keyColumnIndex(t, headers.value), index)
        const [found] = await PrintService.LookUpCertificateNumbers({
          templateId: t.id,
          fileName: fileName.value,
          keys: [key],
          rule: fullRule(t.numbering),
        })
        if (ticket !== asked || !opts.status.alive()) return
        number.value = found ?? ''
        if (found) row.value = withNumber(own, headers.value.length, found)
      } catch {
        // The preview goes on with the shape; a run says what is wrong.
      }
    },
    { immediate: true },
  )

  return { number, row, numbered: () => runs.value++ }
}
