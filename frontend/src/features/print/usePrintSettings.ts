// The print page's settings: header, page numbers, whether the picture of
// the pre-printed sheet prints, and the print offset kept on the host (the
// boxes show what was last stored), with the calibration sheet that finds it.
import { ref } from 'vue'
import { PrintService } from '../../api/services'
import { messageOf } from '../../api/runtime'
import type { Template } from '../../api/types'
import { calibrationDocument, clampOffset } from './calibration'
import type { PageStatus } from './pageStatus'

export function usePrintSettings(status: PageStatus) {
  const showSettings = ref(false)
  const printHeader = ref(false)
  const printPageNo = ref(false)
  const printBackground = ref(false)
  const offsetX = ref<number | ''>(0)
  const offsetY = ref<number | ''>(0)
  const savedOffset = ref({ x: 0, y: 0 })
  const calibrating = ref(false)

  async function load() {
    try {
      const s = await PrintService.GetPrintSettings()
      if (!status.alive()) return
      savedOffset.value = { x: s.offsetX, y: s.offsetY }
      offsetX.value = s.offsetX
      offsetY.value = s.offsetY
    } catch (e) {
      if (status.alive()) status.errorMsg.value = messageOf(e)
    }
  }

  // A box left empty or holding no number goes back to what is stored; others
  // are brought into −20..20 mm at 0.1 mm and stored.
  // A save of the boxes still on its way (the click that starts a run blurs
  // the box being typed in): what the run reads must come after it.
  let saving: Promise<void> = Promise.resolve()

  function saveOffset(): Promise<void> {
    saving = writeOffset()
    return saving
  }

  // The offset as stored now: another copy of the program may have changed
  // it since this page read it, and a run prints with what the file says.
  async function storedOffset(): Promise<{ x: number; y: number }> {
    await saving
    try {
      const s = await PrintService.GetPrintSettings()
      if (status.alive() && (s.offsetX !== savedOffset.value.x || s.offsetY !== savedOffset.value.y)) {
        savedOffset.value = { x: s.offsetX, y: s.offsetY }
        offsetX.value = s.offsetX
        offsetY.value = s.offsetY
      }
    } catch {
      // Printing goes on with the offset this page knows; the settings panel says nothing new.
    }
    return { ...savedOffset.value }
  }

  async function writeOffset() {
    const x = clampOffset(offsetX.value, savedOffset.value.x)
    const y = clampOffset(offsetY.value, savedOffset.value.y)
    offsetX.value = x
    offsetY.value = y
    if (x === savedOffset.value.x && y === savedOffset.value.y) return
    try {
      const s = await PrintService.SavePrintSettings({ offsetX: x, offsetY: y })
      if (!status.alive()) return
      savedOffset.value = { x: s.offsetX, y: s.offsetY }
    } catch (e) {
      if (!status.alive()) return
      status.errorMsg.value = messageOf(e)
      offsetX.value = savedOffset.value.x
      offsetY.value = savedOffset.value.y
    }
  }

  async function printCalibration(t: Template, fontFamily: string) {
    if (calibrating.value) return
    status.errorMsg.value = ''
    calibrating.value = true
    try {
      const doc = calibrationDocument(t, await storedOffset(), fontFamily)
      const r = await PrintService.PrintChunk({
        document: doc,
        paperWidth: t.paperWidth,
        paperHeight: t.paperHeight,
        showDialog: true,
      })
      if (status.alive()) status.infoMsg.value = r.result === 'printed' ? '已发送校准页到打印机' : '已取消打印校准页'
    } catch (e) {
      if (status.alive()) status.errorMsg.value = messageOf(e)
    } finally {
      calibrating.value = false
    }
  }

  return {
    showSettings,
    printHeader,
    printPageNo,
    printBackground,
    offsetX,
    offsetY,
    savedOffset,
    calibrating,
    load,
    saveOffset,
    storedOffset,
    printCalibration,
  }
}

export type PrintSettingsState = ReturnType<typeof usePrintSettings>
