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

/** One `get_api_token` call; empty text for no bridge, a refusal or a non-text answer. */
export async function fetchShellToken(): Promise<string> {
  const invoke = getHostInvoke();
  if (!invoke) return "";
  try {
    const result = await invoke("get_api_token");
    return typeof result === "string" ? result : "";
  } catch {
    return "";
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
  const invoke = getHostInvoke();
  if (!invoke) return readPageToken();
  const deadline = now() + TOKEN_WAIT_MS;
  for (;;) {
    let result: unknown;
    try {
      result = await invoke("get_api_token");
    } catch {
      // A shell that refuses the command will not hand out a token later either.
      return readPageToken();
    }
    if (typeof result === "string" && result !== "") return result;
    if (now() >= deadline) throw new TokenTimeoutError();
    await wait(TOKEN_POLL_MS);
  }
}
