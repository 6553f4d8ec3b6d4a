// The three failures a backend call can end in, and the two ways screens turn errors into text.

export class ApiError extends Error {
  readonly status: number;
  readonly body: string;

  constructor(status: number, body: string) {
    super(`HTTP ${status}: ${body}`);
    // Set explicitly: class names do not survive minification.
    this.name = "ApiError";
    this.status = status;
    this.body = body;
  }
}

export const AUTH_ERROR_MESSAGE =
  "Доступ не подтверждён. Возможно, запущена другая копия Kelva — закройте её и откройте программу заново.";

export class AuthError extends Error {
  readonly body: string;

  constructor(body = "") {
    super(AUTH_ERROR_MESSAGE);
    this.name = "AuthError";
    this.body = body;
  }
}

export const TOKEN_TIMEOUT_MESSAGE = "Не удалось запуститься: сервис не ответил.";

export class TokenTimeoutError extends Error {
  constructor() {
    super(TOKEN_TIMEOUT_MESSAGE);
    this.name = "TokenTimeoutError";
  }
}

/** The shell will not let the page reach the backend; the message says why and what to do. */
export class StartupRefusedError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "StartupRefusedError";
  }
}

export const UNREACHABLE_TEXT = "Ошибка сети: нет связи с сервисом";

/**
 * Failures of the transport itself: no answer came at all. The engine words them in its own
 * language ("Failed to fetch", "Load failed"), so they are shown in ours instead. A cancelled
 * request (AbortError) is not one of them. The error object itself goes on unchanged.
 */
const unreachable = new WeakSet<object>();

export function markUnreachable(error: unknown): unknown {
  if (error instanceof Error && error.name !== "AbortError") unreachable.add(error);
  return error;
}

export function isUnreachable(error: unknown): boolean {
  return error instanceof Error && unreachable.has(error);
}

export const BACKEND_FAILED_MESSAGE =
  "Не удалось запуститься: сервис завершился при запуске. Нажмите «Повторить» или сообщите администратору.";

/** The shell has given up on the backend it started: it ended as soon as it was started. */
export class BackendFailedError extends Error {
  constructor() {
    super(BACKEND_FAILED_MESSAGE);
    this.name = "BackendFailedError";
  }
}

/** The text for the start-up screen and the chat pane. */
export function describeError(error: unknown): string {
  if (
    error instanceof AuthError ||
    error instanceof TokenTimeoutError ||
    error instanceof StartupRefusedError ||
    error instanceof BackendFailedError
  ) {
    return error.message;
  }
  if (isUnreachable(error)) return UNREACHABLE_TEXT;
  if (error instanceof Error) return `Ошибка сети: ${error.message}`;
  return `Ошибка сети: ${String(error)}`;
}

/** The text form of an error ("ApiError: HTTP 409: …") for the administration screens. */
export function errorText(error: unknown): string {
  if (isUnreachable(error)) return UNREACHABLE_TEXT;
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return String(error);
}

/**
 * For a failure that needs no word of its own: what follows shows the state as it is (a reload,
 * the next health answer), or the step was a courtesy.
 */
export const ignore = () => {};
