// Where the backend lives and where its token comes from: the desktop shell's bridge inside the
// shell, the page address or local storage in a plain browser.
import { TokenTimeoutError } from "./errors";

export const DEFAULT_BASE_URL = "http://127.0.0.1:8000/api";
export const RELATIVE_BASE_URL = "/api";
export const PAGE_TOKEN_KEY = "kelva_token";
export const TOKEN_POLL_MS = 500;
export const TOKEN_WAIT_MS = 30_000;

// Ports of the client's development server, which does not serve the API itself.
const DEV_PORTS = ["5173", "5174"];

export type HostInvoke = (command: string, args?: unknown) => Promise<unknown>;

interface HostBridge {
  core?: { invoke?: unknown };
}

function hostBridge(): HostBridge | undefined {
  if (typeof window === "undefined") return undefined;
  return (window as unknown as { __HOST__?: HostBridge }).__HOST__ ?? undefined;
}

export function chooseBaseUrl(): string {
  if (typeof window === "undefined") return DEFAULT_BASE_URL;
  if (hostBridge() !== undefined) return DEFAULT_BASE_URL;
  if (DEV_PORTS.includes(window.location.port)) return DEFAULT_BASE_URL;
  return RELATIVE_BASE_URL;
}

/** The shell's command function; the page is inside the shell exactly when this is defined. */
export function getHostInvoke(): HostInvoke | undefined {
  const core = hostBridge()?.core;
  if (!core || typeof core.invoke !== "function") return undefined;
  return core.invoke.bind(core) as HostInvoke;
}

/**
 * The token given as `?token=` (remembered in local storage), else the remembered one.
 * The parameter is removed from the visible address once read: it is a secret and should not
 * stay in the address bar or the browser history.
 */
export function readPageToken(): string {
  try {
    const url = new URL(window.location.href);
    const given = url.searchParams.get("token");
    if (given) {
      try {
        window.localStorage.setItem(PAGE_TOKEN_KEY, given);
      } catch {
        // Not remembered across loads, still good for this one.
      }
      url.searchParams.delete("token");
      try {
        window.history.replaceState(window.history.state, "", url.href);
      } catch {
        // Leaving the address as it is does not stop the start.
      }
      return given;
    }
    return window.localStorage.getItem(PAGE_TOKEN_KEY) ?? "";
  } catch {
    return "";
  }
}

/**
 * One `get_api_token` call: the shell's token, empty text while it has none (or for a non-text
 * answer), or null when there is no shell or it refuses the command.
 */
export async function fetchShellToken(): Promise<string | null> {
  const invoke = getHostInvoke();
  if (!invoke) return null;
  try {
    const result = await invoke("get_api_token");
    return typeof result === "string" ? result : "";
  } catch {
    return null;
  }
}

export interface AcquireTokenOptions {
  wait?: (ms: number) => Promise<void>;
  now?: () => number;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * The API token for open mode. Inside the shell the backend may still be writing its token
 * file, so the shell is asked every TOKEN_POLL_MS until it answers or TOKEN_WAIT_MS have passed.
 */
export async function acquireToken(options: AcquireTokenOptions = {}): Promise<string> {
  const wait = options.wait ?? sleep;
  const now = options.now ?? Date.now;
  if (!getHostInvoke()) return readPageToken();
  const deadline = now() + TOKEN_WAIT_MS;
  for (;;) {
    const token = await fetchShellToken();
    // A shell that refuses the command will not hand out a token later either.
    if (token === null) return readPageToken();
    if (token !== "") return token;
    if (now() >= deadline) throw new TokenTimeoutError();
    await wait(TOKEN_POLL_MS);
  }
}
