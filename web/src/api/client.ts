// The client's only way to the backend: one method per operation, the token header, typed
// errors, and one recovery from a rejected token inside the shell.
import { ApiError, AuthError, markUnreachable } from "./errors";
import { DEFAULT_BASE_URL, fetchShellToken, getHostInvoke } from "./token";
import type {
  AgentRecord,
  AgentUpdate,
  ChatReply,
  ChatRequest,
  DeleteHistoryAnswer,
  EmptyAnswer,
  HealthAnswer,
  HistoryAnswer,
  LoginAnswer,
  LogLevelAnswer,
  LogsAnswer,
  MeAnswer,
  OnecProfile,
  OnecProfileBody,
  OnecProfileList,
  SettingsRecord,
  SettingsUpdate,
  TestAnswer,
  UploadAnswer,
  UserBody,
  UserRecord,
} from "./types";

export const TOKEN_HEADER = "X-Kelva-Token";

export type FetchImpl = (url: string, init: RequestInit) => Promise<Response>;

export interface ApiClientOptions {
  baseUrl?: string;
  token?: string;
  fetchImpl?: FetchImpl;
  onAuthExpired?: () => void;
}

export interface RequestDescription {
  method?: string;
  body?: string;
  headers?: Record<string, string>;
}

const EMPTY_BODY = "{}";
const enc = encodeURIComponent;

/** The chunks of a body as one run of bytes. */
function joined(chunks: Uint8Array[], size: number): Uint8Array {
  if (chunks.length === 1) return chunks[0];
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return bytes;
}

/**
 * An answer's JSON. `response.json()` decodes the body piece by piece as it arrives, which holds
 * a long history back (in Chromium its 40 MB arrive several times slower that way); the bytes
 * are gathered first and decoded at once instead, with the same result (UTF-8, a BOM dropped).
 */
async function readJson(response: Response): Promise<unknown> {
  const reader = response.body?.getReader();
  if (!reader) return response.json();
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (let read = await reader.read(); !read.done; read = await reader.read()) {
    chunks.push(read.value);
    size += read.value.length;
  }
  return JSON.parse(new TextDecoder().decode(joined(chunks, size)));
}

/** One HTTP exchange; a failure to reach the backend at all is marked as such. */
function exchange(fetchImpl: FetchImpl, url: string, init: RequestInit): Promise<Response> {
  return fetchImpl(url, init).catch((failure: unknown) => {
    throw markUnreachable(failure);
  });
}

async function bodyText(response: Response): Promise<string> {
  try {
    return await response.text();
  } catch {
    return "";
  }
}

export class ApiClient {
  readonly baseUrl: string;
  token: string;
  readonly fetchImpl: FetchImpl;
  /** Uploads report progress through the page's XMLHttpRequest unless a fetch was given. */
  private readonly pageTransport: boolean;
  readonly onAuthExpired?: () => void;
  /** Told whenever a request could not reach the backend at all. */
  private readonly networkListeners = new Set<() => void>();

  constructor(options: ApiClientOptions = {}) {
    this.baseUrl = options.baseUrl ?? DEFAULT_BASE_URL;
    this.token = options.token ?? "";
    // Looked up on each call so the page's own fetch is used with the right `this`.
    this.fetchImpl = options.fetchImpl ?? ((url, init) => fetch(url, init));
    this.pageTransport = !options.fetchImpl && typeof XMLHttpRequest !== "undefined";
    this.onAuthExpired = options.onAuthExpired;
  }

  async request<T = unknown>(
    path: string,
    description?: RequestDescription,
    retry = false,
  ): Promise<T> {
    const headers: Record<string, string> = {
      "Content-Type": "application/json",
      ...description?.headers,
    };
    // Kept for the 401 below: a parallel request may have renewed the token meanwhile.
    const sentWith = this.token;
    if (sentWith) headers[TOKEN_HEADER] = sentWith;
    let response: Response;
    try {
      response = await exchange(this.fetchImpl, this.baseUrl + path, {
        method: description?.method ?? "GET",
        body: description?.body,
        headers,
      });
    } catch (error) {
      for (const listener of this.networkListeners) listener();
      throw error;
    }

    if (response.status === 401) {
      const inShell = getHostInvoke() !== undefined;
      // A client made without a token (start-up probe, sign-in form) never takes one on.
      if (inShell && !retry && sentWith) {
        // The backend may have been restarted with a new token that the shell now holds.
        const fresh = await fetchShellToken();
        if (fresh && fresh !== sentWith) {
          this.token = fresh;
          return this.request<T>(path, description, true);
        }
      }
      const body = await bodyText(response);
      this.onAuthExpired?.();
      throw inShell ? new AuthError(body) : new ApiError(401, body);
    }
    if (response.status < 200 || response.status > 299) {
      throw new ApiError(response.status, await bodyText(response));
    }
    return (await readJson(response)) as T;
  }

  /** Calls `listener` each time a request fails to reach the backend; returns the way to stop. */
  onNetworkError(listener: () => void): () => void {
    this.networkListeners.add(listener);
    return () => {
      this.networkListeners.delete(listener);
    };
  }

  private send<T>(method: string, path: string, body?: unknown): Promise<T> {
    const text =
      body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body);
    return this.request<T>(path, { method, body: text });
  }

  health(): Promise<HealthAnswer> {
    return this.request("/health");
  }

  login(username: string, password: string): Promise<LoginAnswer> {
    return this.send("POST", "/auth/login", { username, password });
  }

  me(): Promise<MeAnswer> {
    return this.request("/auth/me");
  }

  logout(): Promise<EmptyAnswer> {
    return this.send("POST", "/auth/logout", EMPTY_BODY);
  }

  getAgents(): Promise<AgentRecord[]> {
    return this.request("/agents");
  }

  updateAgent(id: string, patch: AgentUpdate): Promise<AgentRecord> {
    return this.send("PUT", `/agents/${enc(id)}`, patch);
  }

  validatePostFormat(text: string): Promise<TestAnswer> {
    return this.send("POST", "/agents/validate-post-format", { post_format: text });
  }

  getSettings(): Promise<SettingsRecord> {
    return this.request("/settings");
  }

  updateSettings(settings: SettingsUpdate): Promise<SettingsRecord> {
    return this.send("PUT", "/settings", settings);
  }

  testLlm(): Promise<TestAnswer> {
    return this.send("POST", "/settings/test-llm", EMPTY_BODY);
  }

  testOnec(): Promise<TestAnswer> {
    return this.send("POST", "/settings/test-onec", EMPTY_BODY);
  }

  resetHeadPrompt(): Promise<EmptyAnswer> {
    return this.send("POST", "/settings/reset-head-prompt", EMPTY_BODY);
  }

  getOnecProfiles(): Promise<OnecProfileList> {
    return this.request("/onec-profiles");
  }

  createOnecProfile(profile: OnecProfileBody): Promise<OnecProfile> {
    return this.send("POST", "/onec-profiles", profile);
  }

  updateOnecProfile(id: string, profile: OnecProfileBody): Promise<OnecProfile> {
    return this.send("PUT", `/onec-profiles/${enc(id)}`, profile);
  }

  deleteOnecProfile(id: string): Promise<EmptyAnswer> {
    return this.send("DELETE", `/onec-profiles/${enc(id)}`);
  }

  activateOnecProfile(id: string): Promise<Partial<OnecProfileList>> {
    return this.send("POST", `/onec-profiles/${enc(id)}/activate`, EMPTY_BODY);
  }

  testOnecProfile(id: string): Promise<TestAnswer> {
    return this.send("POST", `/onec-profiles/${enc(id)}/test`, EMPTY_BODY);
  }

  getUsers(): Promise<UserRecord[]> {
    return this.request("/users");
  }

  createUser(user: UserBody): Promise<UserRecord> {
    return this.send("POST", "/users", user);
  }

  updateUser(id: string, user: UserBody): Promise<UserRecord> {
    return this.send("PUT", `/users/${enc(id)}`, user);
  }

  deleteUser(id: string): Promise<EmptyAnswer> {
    return this.send("DELETE", `/users/${enc(id)}`);
  }

  getLogs(lines = 500, level = ""): Promise<LogsAnswer> {
    const query = new URLSearchParams({ lines: String(lines) });
    if (level) query.append("level", level);
    return this.request(`/logs?${query}`);
  }

  setLogLevel(level: string): Promise<LogLevelAnswer> {
    return this.send("PUT", "/logs/level", { level });
  }

  clearLogs(): Promise<EmptyAnswer> {
    return this.send("DELETE", "/logs");
  }

  getHistory(conversationId: string): Promise<HistoryAnswer> {
    return this.request(`/history/${enc(conversationId)}`);
  }

  deleteHistory(conversationId: string): Promise<DeleteHistoryAnswer> {
    return this.send("DELETE", `/history/${enc(conversationId)}`);
  }

  sendChat(request: ChatRequest): Promise<ChatReply> {
    return this.send("POST", "/chat", request);
  }

  sendConfirm(conversationId: string, accept: boolean): Promise<ChatReply> {
    return this.send("POST", "/chat/confirm", { conversation_id: conversationId, accept });
  }

  /**
   * A multipart upload: no JSON content type and no token recovery. `onProgress` hears the bytes
   * sent so far; aborting `signal` cancels the upload, which then rejects with an AbortError.
   */
  async uploadFile(file: Blob, name?: string, options: UploadOptions = {}): Promise<UploadAnswer> {
    const form = new FormData();
    const fileName = name || (file instanceof File ? file.name : "") || "file";
    form.append("file", file, fileName);
    const headers: Record<string, string> = {};
    if (this.token) headers[TOKEN_HEADER] = this.token;
    const url = `${this.baseUrl}/upload`;
    if (this.pageTransport) return sendWithProgress(url, form, headers, options);
    const response = await exchange(this.fetchImpl, url, {
      method: "POST",
      body: form,
      headers,
      signal: options.signal,
    });
    if (response.status < 200 || response.status > 299) {
      throw new ApiError(response.status, await bodyText(response));
    }
    return (await readJson(response)) as UploadAnswer;
  }
}

export interface UploadOptions {
  onProgress?: (sent: number, total: number) => void;
  signal?: AbortSignal;
}

/** Fetch cannot report the bytes of a request body as they go; XMLHttpRequest can. */
function sendWithProgress(
  url: string,
  form: FormData,
  headers: Record<string, string>,
  { onProgress, signal }: UploadOptions,
): Promise<UploadAnswer> {
  return new Promise((resolve, reject) => {
    const aborted = () => new DOMException("Загрузка отменена", "AbortError");
    if (signal?.aborted) return reject(aborted());
    const xhr = new XMLHttpRequest();
    xhr.open("POST", url);
    for (const [key, value] of Object.entries(headers)) xhr.setRequestHeader(key, value);
    xhr.upload.onprogress = (event) => onProgress?.(event.loaded, event.total);
    xhr.onload = () => {
      if (xhr.status < 200 || xhr.status > 299)
        return reject(new ApiError(xhr.status, xhr.responseText));
      try {
        resolve(JSON.parse(xhr.responseText) as UploadAnswer);
      } catch (error) {
        reject(error);
      }
    };
    // The same failure that fetch reports for a connection that broke off.
    xhr.onerror = () => reject(markUnreachable(new TypeError("Failed to fetch")));
    xhr.onabort = () => reject(aborted());
    signal?.addEventListener("abort", () => xhr.abort(), { once: true });
    xhr.send(form);
  });
}
