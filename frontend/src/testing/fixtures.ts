// Records the page's tests build their cases from: a field and a template
// with plain defaults, each test giving only what its case is about.
import type { ExcelData, Template, TemplateField } from '../api/types'

export function field(id = 'f1', over: Partial<TemplateField> = {}): TemplateField {
  return {
    id,
    name: id,
    content: '',
    x: 10,
    y: 20,
    fontSize: 12,
    bold: false,
    color: '',
    align: 'left',
    width: 0,
    fontFamily: '',
    ...over,
  }
}

export function template(over: Partial<Template> = {}): Template {
  return {
    id: 't1',
    name: '奖状',
    paperWidth: 297,
    paperHeight: 210,
    background: '',
    fields: [],
    updatedAt: 0,
    ...over,
  }
}

/** A workbook of `count` records under the header row `headers`, each cell naming its row and column. */
export function workbook(headers: string[], count: number, fileName = '名单.xlsx'): ExcelData {
  return {
    fileName,
    headers,
    rows: Array.from({ length: count }, (_, r) => headers.map((h) => `${h}${r + 1}`)),
  }
}
