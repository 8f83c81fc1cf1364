import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// The bundle is served from memory by the host; relative asset paths keep it
// independent of the origin the shell picks.
export default defineConfig({
  plugins: [vue()],
  base: './',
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
    include: ['src/**/__tests__/**/*.test.ts'],
  },
})
