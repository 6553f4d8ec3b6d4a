// What the desktop shell says of the backend it supervises, and the way to ask it to try
// again. Outside the shell there is nobody to ask.
import { getHostInvoke } from "./token";

/** "" outside the shell, or when the shell cannot tell. */
export type ShellBackendState = "starting" | "ready" | "failed" | "";

/**
 * Everything the shell may say: beside the supervisor's own states, that the port is held by
 * another user's program, that the only project lies where others may change it (`path` names
 * the place), or that there is no project.
 */
export type ShellBackendName =
  "starting" | "ready" | "failed" | "foreign_peer" | "untrusted_project" | "no_project";

export interface ShellBackend {
  state: ShellBackendName;
  path?: string;
}

const NAMES: readonly string[] = [
  "starting",
  "ready",
  "failed",
  "foreign_peer",
  "untrusted_project",
  "no_project",
];

/** One backend_state call; null outside the shell, or when the shell cannot tell. */
export async function readShellBackend(): Promise<ShellBackend | null> {
  const invoke = getHostInvoke();
  if (!invoke) return null;
  let answer: unknown;
  try {
    answer = await invoke("backend_state");
  } catch {
    return null;
  }
  if (typeof answer !== "object" || answer === null) return null;
  const { state, path } = answer as { state?: unknown; path?: unknown };
  if (typeof state !== "string" || !NAMES.includes(state)) return null;
  const name = state as ShellBackendName;
  return typeof path === "string" ? { state: name, path } : { state: name };
}

export async function shellBackendState(): Promise<ShellBackendState> {
  const state = (await readShellBackend())?.state;
  return state === "starting" || state === "ready" || state === "failed" ? state : "";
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
