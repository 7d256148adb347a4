import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The CMake build passes its own output folder, so build folders side by side
// never overwrite each other's files; by hand the build goes to web/dist.
const outDir = process.env.VEMORA_WEB_OUT_DIR || 'dist';

export default defineConfig({
  plugins: [react()],
  // Development builds of the shells load the interface from here.
  server: {
    port: 5173,
    strictPort: true,
  },
  build: {
    outDir,
    emptyOutDir: true,
    // Every image and sound stays a file of its own in the asset table: the
    // pages' policy plays media only from the program's own origin, never
    // from data: addresses that small files would otherwise be inlined as.
    assetsInlineLimit: 0,
  },
});
