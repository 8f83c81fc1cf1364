// Working in the template editor as an operator does, in the program's
// window size: placing fields, keeping them within reach, the arrow keys,
// undo and redo, and being asked before unsaved work is dropped.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { field, readStore, startTemplatesEnv, template } from './templates-lib.mjs'

const WINDOW = { width: 884, height: 581 }
const MM_TOLERANCE = 0.05

async function openEditor(env, cardName) {
  const page = await env.browser.context.newPage()
  await page.setViewportSize(WINDOW)
  await page.goto(env.server.url)
  await page.click('.offline-btn')
  await page.click('.nav-item:has-text("配置模板")')
  await page.waitForSelector('.tpl-list')
  await page.waitForFunction(() => !document.querySelector('.tpl-list .loading'))
  if (cardName) await page.locator('.card', { hasText: cardName }).locator('.btn-edit').click()
  else await page.click('.btn-create')
  await page.waitForSelector('.tpl-editor .paper')
  return page
}

/** Every field box on the sheet in millimetres, from what the browser drew. */
function boxesInMm(page, paperWidthMm) {
  return page.evaluate((pw) => {
    const sheet = document.querySelector('.paper').getBoundingClientRect()
    const s = sheet.width / pw
    return [...document.querySelectorAll('.paper > .p-field')].map((e) => {
      const r = e.getBoundingClientRect()
      return { text: e.textContent, x: (r.x - sheet.x) / s, y: (r.y - sheet.y) / s, w: r.width / s, h: r.height / s }
    })
  }, paperWidthMm)
}

/** The field dialog's X and Y for the field at `index` of the list, as numbers; the dialog is closed again. */
async function position(page, index = 0) {
  await page.locator('.field-item').nth(index).dblclick()
  await page.waitForSelector('.modal')
  const xy = [Number(await page.inputValue('.f-x')), Number(await page.inputValue('.f-y'))]
  await page.keyboard.press('Escape')
  await page.waitForSelector('.modal', { state: 'detached' })
  return xy
}

async function rect(page, selector) {
  const b = await page.locator(selector).boundingBox()
  assert.ok(b, `${selector} is on screen`)
  return b
}

/** Presses on (x, y), moves there in steps, releases. */
async function dragBy(page, x, y, dx, dy) {
  await page.mouse.move(x, y)
  await page.mouse.down()
  await page.mouse.move(x + dx / 2, y + dy / 2, { steps: 5 })
  await page.mouse.move(x + dx, y + dy, { steps: 5 })
  await page.mouse.up()
}

describe('placing fields', () => {
  let env
  before(async () => {
    env = await startTemplatesEnv([
      template('1', '奖状', { updatedAt: 2, fields: [field('a', '姓名', { x: 20, y: 20, fontSize: 20 })] }),
    ])
  })
  after(() => env?.close())

  it('puts seven presets on the sheet apart from each other, each one to be picked up', async () => {
    const page = await openEditor(env)
    const presets = ['姓名', '性别', '比赛名称', '项目', '名次', '日期年', '日期月']
    for (const name of presets) {
      await page.click('.btn-toggle-presets')
      await page.click(`.chip:has-text("${name}")`)
    }
    const boxes = await boxesInMm(page, 210)
    assert.deepEqual(
      boxes.map((b) => b.text),
      presets,
    )
    for (const [i, a] of boxes.entries()) {
      assert.ok(a.x >= 0 && a.y >= 0 && a.x + a.w <= 210 && a.y + a.h <= 297, `${a.text} lies on the sheet`)
      for (const b of boxes.slice(i + 1)) {
        const apart =
          a.x + a.w <= b.x + MM_TOLERANCE ||
          b.x + b.w <= a.x + MM_TOLERANCE ||
          a.y + a.h <= b.y + MM_TOLERANCE ||
          b.y + b.h <= a.y + MM_TOLERANCE
        assert.ok(apart, `${a.text} and ${b.text} overlap: ${JSON.stringify([a, b])}`)
      }
    }
    // a press in the middle of each box picks that field
    for (const [i, name] of presets.entries()) {
      const r = await rect(page, `.paper > .p-field >> nth=${i}`)
      await page.mouse.click(r.x + r.width / 2, r.y + r.height / 2)
      assert.equal(await page.textContent('.field-item.selected .field-name'), name)
    }
    await page.close()
  })

  it('keeps a field dragged against the sheet edge within reach, and a typed place off the sheet is marked', async () => {
    const page = await openEditor(env, '奖状')
    const paper = await rect(page, '.paper')
    const f = await rect(page, '.paper > .p-field')
    // far up and to the left, over the panel and the top bar
    await dragBy(page, f.x + 5, f.y + 5, -600, -400)
    const pulled = await rect(page, '.paper > .p-field')
    const onSheet = {
      w: Math.min(pulled.x + pulled.width, paper.x + paper.width) - Math.max(pulled.x, paper.x),
      h: Math.min(pulled.y + pulled.height, paper.y + paper.height) - Math.max(pulled.y, paper.y),
    }
    const scale = paper.width / 210
    assert.ok(onSheet.w >= Math.min(pulled.width, 10 * scale) - 1, `${onSheet.w} px of the box on the sheet`)
    assert.ok(onSheet.h >= Math.min(pulled.height, 10 * scale) - 1, `${onSheet.h} px of the box on the sheet`)
    const [x, y] = await position(page)
    assert.ok(x < 0 && y <= 0, `pulled to (${x}, ${y})`)
    // what stays on the sheet can be picked up and brought back
    await dragBy(page, paper.x + 2, paper.y + 2, 100, 100)
    const [bx, by] = await position(page)
    assert.ok(bx > 0 && by > 0, `brought back to (${bx}, ${by})`)

    // typed beyond the paper: kept, and a marker at the right edge
    await page.locator('.field-item').first().dblclick()
    await page.fill('.f-x', '400')
    await page.keyboard.press('Enter')
    await page.waitForSelector('.modal', { state: 'detached' })
    const marker = await rect(page, '.off-marker')
    assert.equal((await page.textContent('.off-marker')).trim(), '→ 姓名')
    assert.ok(
      marker.x >= paper.x && marker.x + marker.width <= paper.x + paper.width + 0.5,
      'the marker is on the sheet',
    )
    assert.equal((await position(page))[0], 400)
    await dragBy(page, marker.x + marker.width / 2, marker.y + marker.height / 2, -80, 0)
    assert.equal(await page.locator('.off-marker').count(), 0)
    const [mx] = await position(page)
    assert.ok(mx > 0 && mx < 200, `dragged back to x ${mx}`)
    await page.close()
  })

  it('moves the picked field by 0.1 mm with the arrow keys and 1 mm with Shift', async () => {
    const page = await openEditor(env, '奖状')
    const f = await rect(page, '.paper > .p-field')
    await page.mouse.click(f.x + 5, f.y + 5)
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight')
    await page.keyboard.press('ArrowUp')
    await page.keyboard.press('Shift+ArrowDown')
    await page.keyboard.press('Shift+ArrowLeft')
    assert.deepEqual(await position(page), [19.3, 20.9])
    // in a box the keys belong to the box: the caret moves, Delete takes a character
    await page.click('.name-input')
    await page.keyboard.press('End')
    await page.keyboard.press('ArrowLeft')
    await page.keyboard.press('Delete')
    assert.equal(await page.inputValue('.name-input'), '奖')
    assert.deepEqual(await page.locator('.field-name').allTextContents(), ['姓名'])
    assert.deepEqual(await position(page), [19.3, 20.9])
    await page.close()
  })
})

describe('zoom and the place of the selected field', () => {
  let env
  before(async () => {
    env = await startTemplatesEnv([
      template('1', '奖状', { updatedAt: 2, fields: [field('a', '姓名', { x: 20, y: 20, fontSize: 20 })] }),
    ])
  })
  after(() => env?.close())

  const sheetWidth = (page) => page.evaluate(() => document.querySelector('.paper').getBoundingClientRect().width)
  const readout = async (page) => [Number(await page.inputValue('.pos-x')), Number(await page.inputValue('.pos-y'))]

  it('fits the portrait sheet in the window, zooms to true size and by Ctrl+wheel around the pointer', async () => {
    const page = await openEditor(env, '奖状')
    const area = await rect(page, '.preview-area')
    const paper = await rect(page, '.paper')
    assert.ok(paper.y + paper.height <= area.y + area.height + 0.5, 'the whole sheet is in sight')
    assert.ok(
      await page.evaluate(() => {
        const a = document.querySelector('.preview-area')
        return a.scrollHeight <= a.clientHeight + 1 && a.scrollWidth <= a.clientWidth + 1
      }),
      'nothing to scroll at 适合窗口',
    )
    assert.ok((await rect(page, '.preview-hint')).y + 10 <= WINDOW.height, 'the hint is in sight')

    await page.click('.zoom-btn:has-text("100%")')
    assert.ok(Math.abs((await sheetWidth(page)) - (210 * 96) / 25.4) < 0.5, 'a millimetre at 96 dpi')
    assert.equal(await page.textContent('.zoom-percent'), '100%')
    await page.click('.zoom-btn:has-text("200%")')
    assert.ok(Math.abs((await sheetWidth(page)) - (2 * 210 * 96) / 25.4) < 0.5)

    // Ctrl+wheel: one step in, the spot under the pointer stays under it
    const at = { x: area.x + area.width / 2, y: area.y + area.height / 2 }
    const spot = () =>
      page.evaluate(({ x, y }) => {
        const r = document.querySelector('.paper').getBoundingClientRect()
        const s = r.width / 210
        return [(x - r.left) / s, (y - r.top) / s]
      }, at)
    await page.mouse.move(at.x, at.y)
    const before = await spot()
    await page.keyboard.down('Control')
    await page.mouse.wheel(0, -100)
    await page.keyboard.up('Control')
    await page.waitForFunction(() => document.querySelector('.zoom-percent').textContent === '300%')
    const after = await spot()
    assert.ok(Math.hypot(after[0] - before[0], after[1] - before[1]) < 1, `${before} mm, then ${after} mm`)
    // the page itself is not zoomed by the browser
    assert.equal(await page.evaluate(() => window.visualViewport?.scale ?? 1), 1)

    await page.click('.zoom-btn:has-text("适合窗口")')
    await page.waitForFunction((w) => document.querySelector('.paper').getBoundingClientRect().width < w, 300)
    await page.close()
  })

  it('takes a typed place, moves by the arrow keys, and takes the nudges back in one step', async () => {
    const page = await openEditor(env, '奖状')
    assert.equal((await page.textContent('.readout-none')).trim(), '选中字段后可输入位置')
    await page.click('.zoom-btn:has-text("100%")')
    await page.click('.paper > .p-field')
    assert.deepEqual(await readout(page), [20, 20])

    await page.fill('.pos-x', '95.5')
    await page.fill('.pos-y', '62.5')
    await page.press('.pos-y', 'Tab')
    const [box] = await boxesInMm(page, 210)
    assert.ok(Math.abs(box.x - 95.5) < 0.2 && Math.abs(box.y - 62.5) < 0.2, `drawn at ${box.x}, ${box.y} mm`)
    assert.match(await page.textContent('.readout'), /X\s*Y\s*mm/)

    await page.click('.paper > .p-field')
    for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowRight')
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('Shift+ArrowDown')
    assert.deepEqual(await readout(page), [96, 63.6])
    assert.deepEqual(await position(page), [96, 63.6])

    await page.click('.preview-area')
    await page.keyboard.press('Control+z')
    assert.deepEqual(await readout(page), [95.5, 62.5], 'seven nudges: one step')
    await page.keyboard.press('Control+z')
    assert.deepEqual(await readout(page), [95.5, 20], 'the typed Y: one step')
    await page.keyboard.press('Control+z')
    assert.deepEqual(await readout(page), [20, 20])
    await page.close()
  })
})

describe('undo and redo', () => {
  let env
  before(async () => {
    env = await startTemplatesEnv([
      template('1', '奖状', {
        updatedAt: 2,
        fields: [field('a', '姓名', { x: 20, y: 20, fontSize: 20 }), field('b', '项目', { x: 20, y: 60 })],
      }),
    ])
  })
  after(() => env?.close())

  it('takes back a drag, a property edit and a removal one step each, and brings them again', async () => {
    const page = await openEditor(env, '奖状')
    const f = await rect(page, '.paper > .p-field >> nth=0')
    await dragBy(page, f.x + 5, f.y + 5, 60, 40)
    const dragged = await position(page, 0)
    assert.notDeepEqual(dragged, [20, 20])

    await page.locator('.field-item').nth(0).dblclick()
    await page.fill('.f-size', '3')
    await page.type('.f-size', '6')
    await page.keyboard.press('Enter')
    await page.waitForSelector('.modal', { state: 'detached' })
    await page.click('.paper > .p-field >> nth=1')
    await page.keyboard.press('Delete')
    assert.deepEqual(await page.locator('.field-name').allTextContents(), ['姓名'])

    const size = async () => {
      await page.locator('.field-item').nth(0).dblclick()
      const v = await page.inputValue('.f-size')
      await page.keyboard.press('Escape')
      return v
    }
    await page.keyboard.press('Control+z')
    assert.deepEqual(await page.locator('.field-name').allTextContents(), ['姓名', '项目'])
    await page.keyboard.press('Control+z')
    assert.equal(await size(), '20')
    await page.click('.btn-undo')
    assert.deepEqual(await position(page, 0), [20, 20])
    assert.ok(await page.isDisabled('.btn-undo'))

    await page.keyboard.press('Control+Shift+z')
    assert.deepEqual(await position(page, 0), dragged)
    await page.keyboard.press('Control+y')
    assert.equal(await size(), '36')
    await page.click('.btn-redo')
    assert.deepEqual(await page.locator('.field-name').allTextContents(), ['姓名'])
    assert.ok(await page.isDisabled('.btn-redo'))
    await page.close()
  })
})

describe('leaving the editor', () => {
  let env
  before(async () => {
    env = await startTemplatesEnv([template('1', '奖状', { updatedAt: 2, fields: [field('a', '姓名')] })])
  })
  after(() => env?.close())

  it('asks nothing when nothing changed, or when the change was taken back', async () => {
    const page = await openEditor(env, '奖状')
    await page.click('.btn-back')
    await page.waitForSelector('.tpl-list .card')
    await page.locator('.btn-edit').click()
    await page.fill('.name-input', '奖状二')
    await page.click('.preview-area')
    await page.keyboard.press('Control+z')
    await page.click('.nav-item:has-text("打印证书")')
    await page.waitForSelector('.print-page')
    assert.equal(await page.locator('.leave-dialog').count(), 0)
    await page.click('.logout')
    await page.waitForSelector('.login-card')
    await page.close()
  })

  it('asks before dropping changes by 返回, a menu or 返回登录, and keeps them on 继续编辑', async () => {
    const page = await openEditor(env, '奖状')
    const before = readStore(env.dataDir)
    await page.fill('.name-input', '校运会奖状')
    for (const leave of ['.btn-back', '.nav-item:has-text("打印证书")', '.logout']) {
      await page.click(leave)
      await page.waitForSelector('.leave-dialog')
      assert.equal(await page.textContent('.leave-dialog .modal-title'), '有未保存的修改，确定离开吗？')
      assert.deepEqual(await page.locator('.leave-dialog button').allTextContents(), ['继续编辑', '离开'])
      await page.click('.leave-stay')
      await page.waitForSelector('.leave-dialog', { state: 'detached' })
      assert.equal(await page.inputValue('.name-input'), '校运会奖状')
    }
    await page.click('.logout')
    await page.click('.leave-go')
    await page.waitForSelector('.login-card')
    assert.deepEqual(readStore(env.dataDir), before)
    await page.close()
  })
})
