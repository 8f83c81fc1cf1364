import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import NumberBox from '../NumberBox.vue'

describe('NumberBox', () => {
  it('is named by its owner first and marked invalid while it has a problem', async () => {
    const w = mount(NumberBox, { props: { modelValue: 12, problem: '' }, attrs: { class: 'f-size', min: '1' } })
    const input = w.get('input').element
    expect(input.className).toBe('f-size')
    expect(input.getAttribute('aria-invalid')).toBe('false')
    expect(input.min).toBe('1')
    await w.setProps({ problem: '字号必须是数字' })
    expect(input.className).toBe('f-size invalid')
    expect(input.getAttribute('aria-invalid')).toBe('true')
  })

  it('gives numbers as numbers and an emptied box as ""', async () => {
    const w = mount(NumberBox, { props: { modelValue: 12 } })
    await w.get('input').setValue('7.5')
    await w.get('input').setValue('')
    expect(w.emitted('update:modelValue')).toEqual([[7.5], ['']])
  })
})
