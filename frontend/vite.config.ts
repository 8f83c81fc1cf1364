import { fileURLToPath } from 'node:url'
import { defineConfig, loadEnv } from 'vite'
import vue from '@vitejs/plugin-vue'

const root = fileURLToPath(new URL('.', import.meta.url))

// Address of the training-assistant site behind the footer link. A build
// setting (VITE_ASSISTANT_URL in the environment or a .env file); the page
// hands it to the system browser, so only web addresses are let through.
function assistantUrl(mode: string): string {
  const given = loadEnv(mode, root, 'VITE_').VITE_ASSISTANT_URL?.trim()
  const address = given || 'https://assistant.example.com/'
  let parsed: URL
  try {
    parsed = new URL(address)
  } catch {
    throw new Error(`VITE_ASSISTANT_URL is not an address: ${address}`)
  }
  if (parsed.protocol !== 'http:' && parsed.protocol !== 'https:') {
    throw new Error(`VITE_ASSISTANT_URL must be an http or https address: ${address}`)
  }
  return address
}

// The bundle is served from memory by the host; relative asset paths keep it
// independent of the origin the shell picks.
export default defineConfig(({ mode }) => ({
  plugins: [vue()],
  base: './',
  define: {
    __ASSISTANT_URL__: JSON.stringify(assistantUrl(mode)),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    // The host serves one script and one style sheet; no module preload polyfill
    // (it would be inline script, which the page's security policy forbids).
    modulePreload: { polyfill: false },
  },
  test: {
    environment: 'jsdom',
    // The print rules are also read as text, into each print job's document.
    css: { include: [/print\.css/] },
    include: ['src/**/__tests__/**/*.test.ts'],
  },
}))
