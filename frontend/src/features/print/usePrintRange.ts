// Which records a print takes: from–to, or 指定记录, a list of records.
import { computed, ref, type Ref } from 'vue'
import { printList as rangeIndices } from './records'
import { parseRecordList } from './recordList'

export function usePrintRange(totalCount: Ref<number>) {
  const rangeFrom = ref<number | ''>(1)
  const rangeTo = ref<number | ''>(1)
  // 指定记录: the range as a list of records instead of from/to.
  const useRecordList = ref(false)
  const recordText = ref('')

  const listResult = computed(() => (useRecordList.value ? parseRecordList(recordText.value, totalCount.value) : null))
  const printList = computed(() => {
    if (!useRecordList.value) return rangeIndices(totalCount.value, rangeFrom.value, rangeTo.value)
    const r = listResult.value
    return r?.ok ? r.list : []
  })
  // Said as the operator types, once there is something to judge.
  const listError = computed(() => {
    const r = listResult.value
    return r && !r.ok && recordText.value.trim() !== '' ? r.error : ''
  })

  /** A new workbook of `count` records: all of them. */
  function selectAll(count: number) {
    rangeFrom.value = 1
    rangeTo.value = count > 0 ? count : 1
  }

  /** 指定记录 with `records` as its list. */
  function useList(records: string) {
    useRecordList.value = true
    recordText.value = records
  }

  return { rangeFrom, rangeTo, useRecordList, recordText, listResult, printList, listError, selectAll, useList }
}

export type PrintRange = ReturnType<typeof usePrintRange>
