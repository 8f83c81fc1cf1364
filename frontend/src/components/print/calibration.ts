// The calibration sheet as a print job document, made the way a certificate's
// is: one sheet in a detached print area, through printDocument with the
// offset in effect.
import { calibrationMarks } from '../../lib/calibration'
import { pageSizeRule, certPageStyle } from '../../lib/printLayout'
import type { Template } from '../../api/types'
import { printDocument } from './printDocument'

export function calibrationDocument(
  paper: Pick<Template, 'paperWidth' | 'paperHeight'>,
  offset: { x: number; y: number },
  fontFamily: string,
): string {
  const sheet = { ...paper, background: '' } as Template
  const root = document.createElement('div')
  const page = root.appendChild(document.createElement('div'))
  page.className = 'cert-page'
  for (const [k, v] of Object.entries(certPageStyle(sheet))) page.style.setProperty(kebab(k), v)
  for (const mark of calibrationMarks(sheet.paperWidth, sheet.paperHeight, offset)) {
    const el = page.appendChild(document.createElement('div'))
    el.className = mark.kind
    for (const [k, v] of Object.entries(mark.style)) el.style.setProperty(kebab(k), v)
    if (mark.text) el.textContent = mark.text
  }
  return printDocument(root, { title: '打印校准页', pageSizeRule: pageSizeRule(sheet), fontFamily, offset })
}

function kebab(k: string): string {
  return k.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase())
}
