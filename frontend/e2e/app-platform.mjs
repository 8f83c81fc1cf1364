// A stand-in for the event platform's server, for the login screen's browser
// tests: loopback only, answers chosen per test, every request recorded.
import http from 'node:http'

const ok = (result) => ({ code: 0, message: '', type: 'success', result })

export const defaultUser = {
  id: 42,
  mail: 'li@example.com',
  name: '李雷',
  schoolId: 3,
  schoolName: '第一中学',
  mobile: '',
  roleType: 2,
  roleId: 'r-2',
  roleName: '',
}

/**
 * Starts the server on a free loopback port. `answers` maps "METHOD /path" to
 * a function (request record) → { status?, body } where body is an object
 * (sent as JSON) or a string (sent as is).
 */
export async function startPlatform(answers = {}) {
  const requests = []
  const table = {
    'POST /api/auth': () => ({ body: ok({ token: 'tok-1' }) }),
    'GET /api/info': () => ({ body: ok(defaultUser) }),
    'POST /api/auth/logout': () => ({ body: ok(null) }),
    ...answers,
  }
  const server = http.createServer((req, res) => {
    let body = ''
    req.setEncoding('utf8')
    req.on('data', (c) => (body += c))
    req.on('end', () => {
      const record = { method: req.method, path: req.url, headers: req.headers, body }
      requests.push(record)
      const answer = table[`${req.method} ${req.url}`]
      const { status = 200, body: out } = answer
        ? answer(record)
        : { status: 404, body: '<html><body>404</body></html>' }
      const text = typeof out === 'string' ? out : JSON.stringify(out)
      res.writeHead(status, { 'Content-Type': typeof out === 'string' ? 'text/html' : 'application/json' })
      res.end(text)
    })
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address()
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    answer(key, fn) {
      table[key] = fn
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  }
}
