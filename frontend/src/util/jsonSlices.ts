// JSON.parse in slices. A workbook of 20,000 rows arrives as a few megabytes
// of JSON, which JSON.parse reads in one go, holding the page for a few
// hundred milliseconds; this parser reads the same text a slice at a time and
// gives the page back in between. It takes exactly what JSON.parse takes:
// anything else fails with a SyntaxError.
import { runInSlicesUntil, type SliceOptions } from './slices'

const enum Expect {
  Value,
  ValueOrEnd, // just after "["
  Key,
  KeyOrEnd, // just after "{"
  After, // a value ended: "," or a closing bracket, or the end of the text
}

interface Frame {
  array: unknown[] | null
  object: Record<string, unknown> | null
  key: string
}

const NUMBER = /-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?/y

function isSpace(c: number): boolean {
  return c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09
}

export class SlicedJsonParser {
  private pos = 0
  private expect = Expect.Value
  private readonly stack: Frame[] = []
  private result: unknown = undefined
  private finished = false
  // Where the next backslash is, so that strings without escapes are cut out
  // whole; -1 once there is none.
  private backslash = -2

  constructor(private readonly text: string) {}

  get done(): boolean {
    return this.finished
  }

  get value(): unknown {
    return this.result
  }

  /** Parses on until the text ends or `stop()` says so (asked every few hundred values). */
  run(stop: () => boolean): void {
    const t = this.text
    let count = 0
    while (!this.finished) {
      if (++count % 256 === 0 && stop()) return
      this.skipSpace()
      const c = t.charCodeAt(this.pos)
      switch (this.expect) {
        case Expect.ValueOrEnd:
          if (c === 0x5d /* ] */) {
            this.pos++
            this.close()
            break
          }
        // falls through
        case Expect.Value:
          this.value_(c)
          break
        case Expect.KeyOrEnd:
          if (c === 0x7d /* } */) {
            this.pos++
            this.close()
            break
          }
        // falls through
        case Expect.Key: {
          if (c !== 0x22) this.fail()
          const key = this.string()
          this.skipSpace()
          if (t.charCodeAt(this.pos) !== 0x3a /* : */) this.fail()
          this.pos++
          this.stack[this.stack.length - 1].key = key
          this.expect = Expect.Value
          break
        }
        case Expect.After: {
          const top = this.stack[this.stack.length - 1]
          if (!top) {
            if (this.pos !== t.length) this.fail()
            this.finished = true
          } else if (c === 0x2c /* , */) {
            this.pos++
            this.expect = top.array ? Expect.Value : Expect.Key
          } else if ((top.array && c === 0x5d) || (top.object && c === 0x7d)) {
            this.pos++
            this.close()
          } else {
            this.fail()
          }
          break
        }
      }
    }
  }

  private value_(c: number): void {
    const t = this.text
    if (c === 0x7b /* { */) {
      this.pos++
      this.stack.push({ array: null, object: {}, key: '' })
      this.expect = Expect.KeyOrEnd
    } else if (c === 0x5b /* [ */) {
      this.pos++
      this.stack.push({ array: [], object: null, key: '' })
      this.expect = Expect.ValueOrEnd
    } else if (c === 0x22) {
      this.emit(this.string())
    } else if (t.startsWith('true', this.pos)) {
      this.pos += 4
      this.emit(true)
    } else if (t.startsWith('false', this.pos)) {
      this.pos += 5
      this.emit(false)
    } else if (t.startsWith('null', this.pos)) {
      this.pos += 4
      this.emit(null)
    } else {
      NUMBER.lastIndex = this.pos
      const m = NUMBER.exec(t)
      if (!m) this.fail()
      this.pos += m[0].length
      this.emit(Number(m[0]))
    }
  }

  private emit(v: unknown): void {
    const top = this.stack[this.stack.length - 1]
    if (!top) this.result = v
    else if (top.array) top.array.push(v)
    // As JSON.parse: a member named __proto__ is a member, not the prototype.
    else if (top.key === '__proto__')
      Object.defineProperty(top.object, top.key, { value: v, writable: true, enumerable: true, configurable: true })
    else top.object![top.key] = v
    this.expect = Expect.After
  }

  private close(): void {
    const frame = this.stack.pop()!
    this.emit(frame.array ?? frame.object)
  }

  // At an opening quote: the string, its end passed.
  private string(): string {
    const t = this.text
    const start = this.pos + 1
    const end = t.indexOf('"', start)
    if (end < 0) this.fail()
    if (this.backslash !== -1 && this.backslash < start) this.backslash = t.indexOf('\\', start)
    if (this.backslash === -1 || this.backslash > end) {
      const s = t.slice(start, end)
      // Control characters must be escaped in JSON.
      for (let i = 0; i < s.length; i++) if (s.charCodeAt(i) < 0x20) this.fail()
      this.pos = end + 1
      return s
    }
    // With escapes: find the real end, and let JSON.parse read them.
    let i = start
    for (;;) {
      const c = t.charCodeAt(i)
      if (Number.isNaN(c)) this.fail()
      if (c === 0x5c) i += 2
      else if (c === 0x22) break
      else i++
    }
    this.pos = i + 1
    return JSON.parse(t.slice(start - 1, i + 1)) as string
  }

  private skipSpace(): void {
    const t = this.text
    while (isSpace(t.charCodeAt(this.pos))) this.pos++
  }

  private fail(): never {
    throw new SyntaxError(`JSON 格式错误（位置 ${this.pos}）`)
  }
}

/** JSON.parse(text), a slice at a time. */
export async function parseJsonInSlices(text: string, opts: SliceOptions = {}): Promise<unknown> {
  const parser = new SlicedJsonParser(text)
  await runInSlicesUntil((stop) => {
    parser.run(stop)
    return parser.done
  }, opts)
  return parser.value
}
