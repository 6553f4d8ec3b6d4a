// What the desktop shell found on the backend's port. On a shared machine the port may be held
// by another user's program: the page then sends it nothing at all, not even a health question.
import { StartupRefusedError } from "./errors";
import { getHostInvoke, TOKEN_POLL_MS } from "./token";

export type BackendStateName =
  "starting" | "ready" | "foreign_peer" | "untrusted_project" | "no_project";

export interface BackendState {
  state: BackendStateName;
  /** For untrusted_project: the file or folder that other users may change. */
  path?: string;
}

/** Longer than the shell's own wait for its backend (30 s and one probe). */
export const BACKEND_STATE_WAIT_MS = 35_000;

export const FOREIGN_PEER_MESSAGE =
  "Порт 8000 на этом компьютере занят программой другого пользователя. Kelva не подключается к чужой программе и не передаёт ей ваши данные. Попросите администратора компьютера выяснить, чья это программа, и остановить её или перенести — затем нажмите «Повторить».";

export function untrustedProjectMessage(path: string): string {
  return `Kelva не запускает сервис из папки, которую могут изменить другие пользователи: ${path}. Попросите администратора компьютера оставить право изменять эту папку только вам и администраторам — затем нажмите «Повторить».`;
}

const STATES: readonly string[] = [
  "starting",
  "ready",
  "foreign_peer",
  "untrusted_project",
  "no_project",
];

/** One get_backend_state call; null outside the shell, or from a shell without the command. */
export async function fetchBackendState(): Promise<BackendState | null> {
  const invoke = getHostInvoke();
  if (!invoke) return null;
  let answer: unknown;
  try {
    answer = await invoke("get_backend_state");
  } catch {
    return null;
  }
  if (typeof answer !== "object" || answer === null) return null;
  const { state, path } = answer as { state?: unknown; path?: unknown };
  if (typeof state !== "string" || !STATES.includes(state)) return null;
  return typeof path === "string"
    ? { state: state as BackendStateName, path }
    : { state: state as BackendStateName };
}

export interface BackendStateOptions {
  wait?: (ms: number) => Promise<void>;
  now?: () => number;
  alive?: () => boolean;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Waits until the shell has decided about its backend, then throws when the page must not
 * talk to what listens on the port. Outside the shell, and with a shell that has no answer,
 * there is nothing to wait for; a shell still undecided after BACKEND_STATE_WAIT_MS is taken
 * at its word later by the token wait.
 */
export async function ensureOwnBackend(options: BackendStateOptions = {}): Promise<void> {
  const wait = options.wait ?? sleep;
  const now = options.now ?? Date.now;
  const alive = options.alive ?? (() => true);
  const deadline = now() + BACKEND_STATE_WAIT_MS;
  for (;;) {
    const answer = await fetchBackendState();
    if (!answer) return;
    if (answer.state === "foreign_peer") throw new StartupRefusedError(FOREIGN_PEER_MESSAGE);
    if (answer.state === "untrusted_project") {
      throw new StartupRefusedError(untrustedProjectMessage(answer.path ?? ""));
    }
    if (answer.state !== "starting" || now() >= deadline) return;
    await wait(TOKEN_POLL_MS);
    if (!alive()) return;
  }
}
