import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [react()],
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    setupFiles: ["src/test-setup.ts"],
    // A component's own style sheet is applied, so a test sees what it hides; the Tailwind
    // sheet is left out.
    css: { include: [/\.css$/], exclude: [/ui\/styles\.css$/] },
  },
});
