// What the desktop shell says of the backend it supervises, and the way to ask it to try
// again. Outside the shell there is nobody to ask.
import { getHostInvoke } from "./token";

/** "" outside the shell, or when the shell cannot tell. */
export type ShellBackendState = "starting" | "ready" | "failed" | "";

const STATES: readonly string[] = ["starting", "ready", "failed"];

export async function shellBackendState(): Promise<ShellBackendState> {
  const invoke = getHostInvoke();
  if (!invoke) return "";
  try {
    const state = await invoke("backend_state");
    return typeof state === "string" && STATES.includes(state) ? (state as ShellBackendState) : "";
  } catch {
    return "";
  }
}

/** Asks the shell for a fresh start of the backend when none answers; false when it could not be asked. */
export async function askShellToRetry(): Promise<boolean> {
  const invoke = getHostInvoke();
  if (!invoke) return false;
  try {
    await invoke("retry_backend");
    return true;
  } catch {
    return false;
  }
}
