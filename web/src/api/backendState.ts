// Whether the page may talk to what listens on the backend's port. On a shared machine the port
// may be held by another user's program: the page then sends it nothing at all, not even a
// health question.
import { StartupRefusedError } from "./errors";
import { readShellBackend } from "./shell";

/** Longer than the shell's own wait for its backend (30 s and one probe). */
export const BACKEND_STATE_WAIT_MS = 35_000;
/** A question to the shell costs next to nothing; the page starts as soon as it may. */
export const BACKEND_STATE_POLL_MS = 100;

export const FOREIGN_PEER_MESSAGE =
  "Порт 8000 на этом компьютере занят программой другого пользователя. Kelva не подключается к чужой программе и не передаёт ей ваши данные. Попросите администратора компьютера выяснить, чья это программа, и остановить её или перенести — затем нажмите «Повторить».";

export function untrustedProjectMessage(path: string): string {
  return `Kelva не запускает сервис из папки, которую могут изменить другие пользователи: ${path}. Попросите администратора компьютера оставить право изменять эту папку только вам и администраторам — затем нажмите «Повторить».`;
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
    const answer = await readShellBackend();
    if (!answer) return;
    if (answer.state === "foreign_peer") throw new StartupRefusedError(FOREIGN_PEER_MESSAGE);
    if (answer.state === "untrusted_project") {
      throw new StartupRefusedError(untrustedProjectMessage(answer.path ?? ""));
    }
    if (answer.state !== "starting" || now() >= deadline) return;
    await wait(BACKEND_STATE_POLL_MS);
    if (!alive()) return;
  }
}
