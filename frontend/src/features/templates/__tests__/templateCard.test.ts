import { describe, expect, it } from 'vitest'
import { fieldCount, fmtTime, paperLabel } from '../templateCard'

describe('paperLabel', () => {
  it.each([
    [210, 297, 'A4'],
    [210.4, 296.6, 'A4'],
    [148, 210, 'A5'],
    [297, 420, 'A3'],
    [148.5, 210, '149×210 mm'],
    [297, 210, '297×210 mm'],
    [100.49, 50.5, '100×51 mm'],
  ])('%s × %s mm reads %s', (w, h, label) => {
    expect(paperLabel({ paperWidth: w, paperHeight: h })).toBe(label)
  })

  it('uses the multiplication sign, not the letter x', () => {
    expect(paperLabel({ paperWidth: 100, paperHeight: 100 })).toBe('100\u00d7100 mm')
  })
})

describe('fmtTime', () => {
  it('gives nothing for a template never saved', () => {
    expect(fmtTime(0)).toBe('')
    expect(fmtTime(null)).toBe('')
  })

  it.each([
    [new Date(2025, 2, 7, 9, 5, 59), '2025-03-07 09:05'],
    [new Date(2024, 11, 31, 23, 59, 0), '2024-12-31 23:59'],
    [new Date(2026, 0, 1, 0, 0, 0), '2026-01-01 00:00'],
  ])('shows %s in local time as %s, without seconds', (d, text) => {
    expect(fmtTime(Math.floor(d.getTime() / 1000))).toBe(text)
  })
})

describe('fieldCount', () => {
  it('counts a missing field list as none', () => {
    expect(fieldCount({ fields: null })).toBe(0)
    expect(fieldCount({ fields: [] })).toBe(0)
  })
})
