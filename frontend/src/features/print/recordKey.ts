// Which of a workbook's columns names a record (记录标识列), so that what is
// kept for a record — its certificate number, whether it went out — finds it
// again in another run, after a restart or in the same list sorted anew. The
// operator marks the column on the print page; the template keeps its header
// text, so that every workbook of that template is read the same way. A
// template that names none, or a workbook without that header, uses the first
// column.
import { computed, ref, type Ref } from 'vue'
import { TemplateService } from '../../api/services'
import { messageOf } from '../../api/runtime'
import type { Template } from '../../api/types'
import type { PageStatus } from './pageStatus'

/** The key column's index for a template and a workbook's headers. */
export function keyColumnIndex(
  template: Pick<Template, 'recordKeyColumn'> | null | undefined,
  headers: readonly string[],
): number {
  const name = template?.recordKeyColumn ?? ''
  const col = name === '' ? -1 : headers.indexOf(name)
  return col >= 0 ? col : 0
}

/**
 * A record's identity: its key cell with the spaces around it dropped. A
 * record whose key cell is empty has nothing of its own to be known by and is
 * named by its row ("第 12 行"), which holds as long as the list keeps its order.
 */
export function recordIdentity(row: readonly string[] | undefined, column: number, rowIndex: number): string {
  const cell = (row?.[column] ?? '').trim()
  return cell !== '' ? cell : `第 ${rowIndex + 1} 行`
}

/** Identities of several records, in the order given; for a run's or an export's records. */
export function recordIdentities(
  rows: readonly (readonly string[])[],
  column: number,
  indices: readonly number[],
): string[] {
  return indices.map((i) => recordIdentity(rows[i], column, i))
}

export function useRecordKey(
  status: PageStatus,
  currentTemplate: Ref<Template | null>,
  headers: Ref<readonly string[]>,
  rows: Ref<readonly (readonly string[])[]>,
) {
  const column = computed(() => keyColumnIndex(currentTemplate.value, headers.value))
  const saving = ref(false)

  /** The identity of the record at rowIndex (0-based) of the workbook. */
  function identity(rowIndex: number): string {
    return recordIdentity(rows.value[rowIndex], column.value, rowIndex)
  }

  /**
   * Marks column `col` as the key for the current template and keeps it with
   * the template. The template is read afresh before it is saved, so that the
   * editor's changes from another window are not overwritten.
   */
  async function setColumn(col: number): Promise<void> {
    const t = currentTemplate.value
    const name = headers.value[col]
    if (!t || name === undefined || name === '') return
    if (col === column.value && t.recordKeyColumn === name) return
    t.recordKeyColumn = name
    saving.value = true
    try {
      const list = await TemplateService.ListTemplates()
      const fresh = (list ?? []).find((x) => x.id === t.id)
      if (!fresh) return
      fresh.recordKeyColumn = name
      await TemplateService.SaveTemplate(fresh)
    } catch (e) {
      if (status.alive()) status.errorMsg.value = '无法保存记录标识列：' + messageOf(e)
    } finally {
      saving.value = false
    }
  }

  return { column, saving, identity, setColumn }
}

export type RecordKey = ReturnType<typeof useRecordKey>
