// The editor's rules on a working copy of a template: presets, orientation,
// new fields and what each field shows on the sheet. The component only binds them.
import type { Template, TemplateField } from '../../api/types'
import { DEFAULT_PAPER_HEIGHT, DEFAULT_PAPER_WIDTH, sizeOr } from '../../certificate/geometry'
import { kindOf } from '../../certificate/kinds'
import { fillPatternFrom } from '../../certificate/pattern'

export interface PaperPreset {
  name: string
  width: number
  height: number
}

export const PAPER_PRESETS: readonly PaperPreset[] = [
  { name: 'A4', width: 210, height: 297 },
  { name: 'A5', width: 148, height: 210 },
  { name: 'A3', width: 297, height: 420 },
]

export const FIELD_PRESETS: readonly string[] = [
  '姓名',
  '性别',
  '比赛名称',
  '项目',
  '名次',
  '日期年',
  '日期月',
  '日期日',
  '日期',
  '单位',
]

export const FONT_OPTIONS: readonly { value: string; label: string }[] = [
  { value: '', label: '默认' },
  { value: 'SimSun', label: '宋体' },
  { value: 'SimHei', label: '黑体' },
  { value: 'Microsoft YaHei', label: '微软雅黑' },
  { value: 'KaiTi', label: '楷体' },
  { value: 'FangSong', label: '仿宋' },
  { value: 'LiSu', label: '隶书' },
  { value: 'PingFang SC', label: '苹方' },
  { value: 'Arial', label: 'Arial' },
  { value: 'Times New Roman', label: 'Times New Roman' },
]

export const ALIGN_OPTIONS: readonly { value: string; label: string }[] = [
  { value: 'left', label: '左对齐' },
  { value: 'center', label: '居中' },
  { value: 'right', label: '右对齐' },
]

/** The editor's working copy: every key copied, each field a copy of its own. */
export function copyTemplate(t: Template): Template {
  return { ...t, fields: (t.fields ?? []).map((f) => ({ ...f })) }
}

export function isPortrait(t: Pick<Template, 'paperWidth' | 'paperHeight'>): boolean {
  return t.paperWidth <= t.paperHeight
}

export function applyPreset(t: Template, p: PaperPreset): void {
  t.paperWidth = p.width
  t.paperHeight = p.height
}

/** A preset button lights up only on an exact portrait match. */
export function presetActive(t: Pick<Template, 'paperWidth' | 'paperHeight'>, p: PaperPreset): boolean {
  return t.paperWidth === p.width && t.paperHeight === p.height
}

/** Turns the sheet; fields keep their millimetre positions. */
export function setOrientation(t: Template, landscape: boolean): void {
  if (landscape !== t.paperWidth > t.paperHeight) {
    const w = t.paperWidth
    t.paperWidth = t.paperHeight
    t.paperHeight = w
  }
}

export interface IdSource {
  now(): number
  random(): number
}

const systemIds: IdSource = { now: () => Date.now(), random: () => Math.random() }

export function newFieldId(src: IdSource = systemIds): string {
  return `f-${src.now()}-${Math.floor(src.random() * 10000)}`
}

/** A new field with its box's top-left corner at the centre of the sheet. */
export function newField(
  t: Pick<Template, 'paperWidth' | 'paperHeight'>,
  name: string,
  src: IdSource = systemIds,
): TemplateField {
  return {
    id: newFieldId(src),
    name,
    content: '',
    x: Math.round(sizeOr(t.paperWidth, DEFAULT_PAPER_WIDTH) / 2),
    y: Math.round(sizeOr(t.paperHeight, DEFAULT_PAPER_HEIGHT) / 2),
    fontSize: 20,
    bold: false,
    color: '#000000',
    align: 'left',
    width: 0,
    fontFamily: '',
  }
}

/** A field of a kind other than text as it is first added: its name, pattern and box. */
export interface KindPreset {
  kind: string
  label: string
  settings: Partial<TemplateField>
}

export const KIND_PRESETS: readonly KindPreset[] = [
  { kind: 'qrcode', label: '二维码', settings: { content: '{证书编号}', width: 25, ecLevel: 'M' } },
  { kind: 'barcode', label: '条形码', settings: { content: '{证书编号}', width: 50, height: 15, showText: true } },
  { kind: 'picture', label: '照片', settings: { content: '{照片}', width: 30, height: 40, fit: 'contain' } },
]

/**
 * Appends a new field and returns it; the caller selects it. A field of
 * another kind than text comes with its kind's settings; a text field with
 * the members it always had, and no others.
 */
export function addField(t: Template, name: string, src: IdSource = systemIds, preset?: KindPreset): TemplateField {
  const f = newField(t, name, src)
  if (preset) Object.assign(f, { kind: preset.kind }, preset.settings)
  if (!t.fields) t.fields = []
  t.fields.push(f)
  return f
}

/** A custom name as it is added, or null when only white space was typed. */
export function customFieldName(typed: string): string | null {
  const name = typed.trim()
  return name === '' ? null : name
}

export function removeField(t: Template, id: string): void {
  if (!t.fields) return
  const i = t.fields.findIndex((f) => f.id === id)
  if (i >= 0) t.fields.splice(i, 1)
}

/** The record's values by column name that a sample carries (see buildSampleData), or null when it carries none. */
export function sampleColumns(sample?: Record<string, string>): Record<string, string> | null {
  let columns: Record<string, string> | null = null
  for (const k in sample)
    if (k.length > 2 && k.startsWith('{') && k.endsWith('}')) (columns ??= {})[k.slice(1, -1)] = sample[k]
  return columns
}

/**
 * The text a field shows on a preview: sample value, else its content, else
 * its name. A pattern kind's content is filled from the sample record as it
 * stands, or shown as typed when there is no record.
 */
export function fieldText(f: TemplateField, sample?: Record<string, string>): string {
  if (kindOf(f).pattern) {
    const columns = sampleColumns(sample)
    return columns ? fillPatternFrom(f.content ?? '', columns) : f.content || f.name
  }
  const v = sample?.[f.id]
  if (v) return v
  return f.content || f.name
}
