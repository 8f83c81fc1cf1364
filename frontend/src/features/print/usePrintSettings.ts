// The print page's settings: header, page numbers, whether the picture of
// the pre-printed sheet prints, and the calibration profiles kept on the host
// (one per printer, and the default one for any other): the boxes show the
// profile chosen in the panel as last stored, with the calibration sheet that
// finds it and the readings typed from it. A run asks the host for its
// printer first, and gets the profile its sheets are made with.
import { computed, ref } from 'vue'
import { PrintService } from '../../api/services'
import { messageOf } from '../../api/runtime'
import type { CalibrationProfile, PrintSettings, Template } from '../../api/types'
import type { SheetCalibration } from '../../certificate/printDocument'
import { calibrationDocument, clampOffset, clampScale, correctedProfile, profileName } from './calibration'
import type { PageStatus } from './pageStatus'

/** The profile a printer prints with: its own, or the default one (named ""). */
export function profileFor(s: PrintSettings, printer: string): CalibrationProfile {
  const own = printer ? s.profiles?.find((p) => p.printer === printer) : undefined
  return (
    own ?? { printer: '', offsetX: s.offsetX, offsetY: s.offsetY, scaleX: s.scaleX ?? 100, scaleY: s.scaleY ?? 100 }
  )
}

/** A profile as a job applies it to its sheets. */
export function sheetCalibration(p: CalibrationProfile): SheetCalibration {
  return { x: p.offsetX, y: p.offsetY, scaleX: p.scaleX, scaleY: p.scaleY }
}

/** The printer a run goes to and the profile its sheets are made with. */
export interface RunPrinter {
  printer: string
  profile: CalibrationProfile
  /** The profile's name for the progress line and the print record. */
  profileName: string
}

type Box = number | ''

export function usePrintSettings(status: PageStatus) {
  const showSettings = ref(false)
  const printHeader = ref(false)
  const printPageNo = ref(false)
  const printBackground = ref(false)
  const stored = ref<PrintSettings>({ offsetX: 0, offsetY: 0 })
  // The printer whose profile the panel shows; '' the default profile.
  const editing = ref('')
  // The printer last chosen on this page, offered in the panel even before it has a profile.
  const lastChosen = ref('')
  const offsetX = ref<Box>(0)
  const offsetY = ref<Box>(0)
  const scaleX = ref<Box>(100)
  const scaleY = ref<Box>(100)
  // What was typed from the calibration sheet.
  const readX = ref<Box>('')
  const readY = ref<Box>('')
  const lineX = ref<Box>('')
  const lineY = ref<Box>('')
  const calibrating = ref(false)
  // The preview shows the sheet as the profile in the panel moves and stretches it.
  const previewCalibrated = ref(false)
  // The printer the run in progress goes to.
  const runPrinter = ref<RunPrinter | null>(null)
  // The host is choosing the printer (its dialog may be open).
  const choosing = ref(false)

  const savedProfile = computed(() => profileFor(stored.value, editing.value))
  // Kept for what reads the default profile's offset as before.
  const savedOffset = computed(() => ({ x: stored.value.offsetX, y: stored.value.offsetY }))
  const printers = computed(() => {
    const names = (stored.value.profiles ?? []).map((p) => p.printer)
    for (const n of [lastChosen.value, editing.value]) if (n && !names.includes(n)) names.push(n)
    return names
  })
  const hasOwnProfile = computed(() => (stored.value.profiles ?? []).some((p) => p.printer === editing.value))

  function show(s: PrintSettings) {
    stored.value = s
    const p = profileFor(s, editing.value)
    offsetX.value = p.offsetX
    offsetY.value = p.offsetY
    scaleX.value = p.scaleX
    scaleY.value = p.scaleY
  }

  async function load() {
    try {
      const s = await PrintService.GetPrintSettings()
      if (status.alive()) show(s)
    } catch (e) {
      if (status.alive()) status.errorMsg.value = messageOf(e)
    }
  }

  function chooseProfile(printer: string) {
    editing.value = printer
    show(stored.value)
  }

  // A save of the boxes still on its way (the click that starts a run blurs
  // the box being typed in): what the run reads must come after it.
  let saving: Promise<void> = Promise.resolve()

  // A box left empty or holding no number goes back to what is stored;
  // others are brought into range (−20..20 mm at 0.1 mm, 98..102 % at 0.1 %)
  // and stored.
  function saveOffset(): Promise<void> {
    const was = savedProfile.value
    const next: CalibrationProfile = {
      printer: editing.value,
      offsetX: clampOffset(offsetX.value, was.offsetX),
      offsetY: clampOffset(offsetY.value, was.offsetY),
      scaleX: clampScale(scaleX.value, was.scaleX),
      scaleY: clampScale(scaleY.value, was.scaleY),
    }
    offsetX.value = next.offsetX
    offsetY.value = next.offsetY
    scaleX.value = next.scaleX
    scaleY.value = next.scaleY
    const unchanged = (['offsetX', 'offsetY', 'scaleX', 'scaleY'] as const).every((k) => next[k] === was[k])
    // A printer shown with the default profile gets its own on the first change.
    if (unchanged && (editing.value === '' || hasOwnProfile.value)) return saving
    saving = saving.then(() => writeProfile(next))
    return saving
  }

  async function writeProfile(p: CalibrationProfile) {
    try {
      const s = await PrintService.SaveCalibrationProfile(p)
      if (status.alive()) show(s)
    } catch (e) {
      if (!status.alive()) return
      status.errorMsg.value = messageOf(e)
      show(stored.value)
    }
  }

  async function removeProfile() {
    const printer = editing.value
    if (!printer) return
    try {
      const s = await PrintService.DeleteCalibrationProfile(printer)
      if (status.alive()) show(s)
    } catch (e) {
      if (status.alive()) status.errorMsg.value = messageOf(e)
    }
  }

  /** The readings typed from a sheet printed with the profile shown, turned into that profile's correction. */
  function applyReading(t: Template | null) {
    const num = (v: Box) => (typeof v === 'number' && Number.isFinite(v) ? v : null)
    const rx = num(readX.value) ?? 0
    const ry = num(readY.value) ?? 0
    const next = correctedProfile(
      { ...savedProfile.value, printer: editing.value },
      { x: rx, y: ry, lineX: num(lineX.value), lineY: num(lineY.value) },
      { width: t?.paperWidth ?? 210, height: t?.paperHeight ?? 297 },
    )
    if (typeof next === 'string') {
      status.errorMsg.value = next
      return Promise.resolve()
    }
    status.errorMsg.value = ''
    readX.value = ''
    readY.value = ''
    lineX.value = ''
    lineY.value = ''
    saving = saving.then(() => writeProfile(next))
    return saving
  }

  // The default profile as stored now, for a PDF (which goes to no printer):
  // another copy of the program may have changed it since this page read it.
  async function storedOffset(): Promise<SheetCalibration> {
    await saving
    try {
      const s = await PrintService.GetPrintSettings()
      if (status.alive()) show(s)
    } catch {
      // The run goes on with the profile this page knows; the settings panel says nothing new.
    }
    return sheetCalibration(profileFor(stored.value, ''))
  }

  /**
   * Asks the host for the printer of a run on `t`'s paper (its last printer
   * without a dialog where the system allows; `dialog` always asks) and gives
   * it with its profile as stored now; null when the operator cancelled (the
   * page says why where it matters).
   */
  async function choosePrinter(t: Template, dialog = false): Promise<RunPrinter | null> {
    await saving
    choosing.value = true
    const r = await PrintService.ChoosePrinter({
      templateId: t.id,
      paperWidth: t.paperWidth,
      paperHeight: t.paperHeight,
      showDialog: dialog,
    }).finally(() => (choosing.value = false))
    if (r.result !== 'chosen') {
      if (status.alive() && r.pageRangeRefused) status.errorMsg.value = '页码范围请用「指定记录」'
      return null
    }
    if (status.alive()) lastChosen.value = r.printer
    const chosen = { printer: r.printer, profile: r.profile, profileName: profileName(r.profile) }
    runPrinter.value = chosen
    return chosen
  }

  async function printCalibration(t: Template, fontFamily: string) {
    if (calibrating.value) return
    status.errorMsg.value = ''
    calibrating.value = true
    try {
      // The sheet is for one printer: the dialog always asks which.
      const chosen = await choosePrinter(t, true)
      if (!chosen) {
        if (status.alive()) status.infoMsg.value = '已取消打印校准页'
        return
      }
      if (status.alive()) chooseProfile(chosen.printer)
      const doc = calibrationDocument(t, chosen.profile, fontFamily)
      const r = await PrintService.PrintChunk({
        document: doc,
        paperWidth: t.paperWidth,
        paperHeight: t.paperHeight,
        showDialog: false,
      })
      if (status.alive()) status.infoMsg.value = r.result === 'printed' ? '已发送校准页到打印机' : '已取消打印校准页'
    } catch (e) {
      if (status.alive()) status.errorMsg.value = messageOf(e)
    } finally {
      calibrating.value = false
      runPrinter.value = null
    }
  }

  return {
    showSettings,
    printHeader,
    printPageNo,
    printBackground,
    offsetX,
    offsetY,
    scaleX,
    scaleY,
    readX,
    readY,
    lineX,
    lineY,
    editing,
    printers,
    hasOwnProfile,
    savedOffset,
    savedProfile,
    runPrinter,
    choosing,
    calibrating,
    previewCalibrated,
    load,
    chooseProfile,
    saveOffset,
    removeProfile,
    applyReading,
    storedOffset,
    choosePrinter,
    printCalibration,
  }
}

export type PrintSettingsState = ReturnType<typeof usePrintSettings>
