import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./app/AppRoot";
import { markStartup } from "./app/startupMarks";
import { ErrorBoundary } from "./ui";
import "./ui/styles.css";

// A file or link dropped where nothing takes it would make the page open it in place of the
// client. Text fields still take dropped text.
for (const type of ["dragover", "drop"]) {
  window.addEventListener(type, (event) => {
    const files = (event as DragEvent).dataTransfer?.types.includes("Files") === true;
    const target = event.target as HTMLElement | null;
    if (files || !target?.closest?.("input, textarea")) event.preventDefault();
  });
}

markStartup("script");

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary>
        <AppRoot />
      </ErrorBoundary>
    </StrictMode>,
  );
}
