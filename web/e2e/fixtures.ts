// Development backends for the browser tests, started on demand, each with a fresh data
// directory, and helpers that open the client in open mode or signed in.
import { type ChildProcess, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { test as base, expect, type Page } from "@playwright/test";

const RUN_PY = fileURLToPath(new URL("../../devbackend/run.py", import.meta.url));

// Each worker has ten ports of its own, 20 apart per worker from KELVA_E2E_PORT, handed out
// and taken back here: two workers never meet on a port, and nothing is probed.
const WORKER = Number(process.env.TEST_PARALLEL_INDEX ?? 0);
export const BASE_PORT = Number(process.env.KELVA_E2E_PORT ?? 8765) + 20 * WORKER;
const PORTS = Array.from({ length: 10 }, (_, i) => BASE_PORT + i);
const taken = new Set<number>();

function takePort(): number {
  const port = PORTS.find((p) => !taken.has(p));
  if (port === undefined) throw new Error(`all test ports of this worker are taken: ${PORTS}`);
  taken.add(port);
  return port;
}

export interface BackendOptions {
  /** Require users to sign in (seed accounts: `account("admin")`, `account("user")`). */
  signIn?: boolean;
  /** A port of its own; by default one of this worker's test ports. */
  port?: number;
  /** Reuse a data directory (a restart); by default a fresh one that is removed on stop. */
  dataDir?: string;
  env?: Record<string, string>;
  /** Fills a conversation with generated messages at start: "conversation id:count". */
  seedHistory?: string;
  /** The data folder's config.json (e.g. `upload_limit_bytes`), written before the start. */
  config?: Record<string, unknown>;
}

export interface Backend {
  port: number;
  url: string;
  api: string;
  dataDir: string;
  /** The API token the backend wrote into its data directory (new at every start). */
  token(): string;
  /** A seed account with the password the backend wrote at its first start. */
  account(name: "admin" | "user"): Account;
  /** Stops the process and keeps the data, so `up` brings the same backend back. */
  down(): Promise<void>;
  up(): Promise<void>;
  stop(): Promise<void>;
}

/**
 * How long the backend holds a reply asked for "медленно". Short: a test that must act while a
 * reply is awaited holds the request itself (see `gate`) rather than relying on this delay.
 */
export const SLOW_REPLY_SECONDS = 0.2;

async function waitHealthy(url: string, child: ChildProcess, log: () => string): Promise<void> {
  const deadline = Date.now() + 25_000; // a loaded machine starts Python slowly
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`backend exited (${child.exitCode}):\n${log()}`);
    try {
      const response = await fetch(`${url}/api/health`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`backend at ${url} did not become healthy:\n${log()}`);
}

interface Running {
  stop(): Promise<void>;
}

async function launch(port: number, dataDir: string, options: BackendOptions): Promise<Running> {
  const args = [RUN_PY, "--backend-only", "--port", String(port), "--data", dataDir];
  if (options.seedHistory) args.push("--seed-history", options.seedHistory);
  const child = spawn("python3", args, {
    env: {
      ...process.env,
      KELVA_AUTH_REQUIRED: options.signIn ? "1" : "0",
      KELVA_SLOW_REPLY_SECONDS: String(SLOW_REPLY_SECONDS),
      ...options.env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout?.on("data", (d) => (output += d));
  child.stderr?.on("data", (d) => (output += d));
  const exited = new Promise<void>((done) => child.once("exit", () => done()));
  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), 3000);
    await exited;
    clearTimeout(timer);
  };
  try {
    await waitHealthy(`http://127.0.0.1:${port}`, child, () => output);
  } catch (error) {
    await stop();
    throw error;
  }
  return { stop };
}

export async function startBackend(options: BackendOptions = {}): Promise<Backend> {
  const port = options.port ?? takePort();
  const ownDir = options.dataDir === undefined;
  const dataDir = options.dataDir ?? mkdtempSync(join(tmpdir(), "kelva-e2e-"));
  let running: Running | undefined;
  try {
    if (options.config) writeFileSync(join(dataDir, "config.json"), JSON.stringify(options.config));
    running = await launch(port, dataDir, options);
  } catch (error) {
    taken.delete(port);
    if (ownDir) rmSync(dataDir, { recursive: true, force: true });
    throw error;
  }
  const url = `http://127.0.0.1:${port}`;
  return {
    port,
    url,
    api: `${url}/api`,
    dataDir,
    token: () => readFileSync(join(dataDir, ".api_token"), "utf8").trim(),
    account: (name) => {
      const seeds = JSON.parse(readFileSync(join(dataDir, "seed-accounts.json"), "utf8"));
      return { username: name, password: seeds[name].password };
    },
    down: async () => {
      await running?.stop();
      running = undefined;
    },
    up: async () => {
      running ??= await launch(port, dataDir, options);
    },
    stop: async () => {
      await running?.stop();
      running = undefined;
      taken.delete(port);
      if (ownDir) rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** One backend for all tests of a file (for tests that do not disturb each other). */
export function backendForFile(options: BackendOptions = {}): () => Backend {
  let backend: Backend | undefined;
  base.beforeAll(async () => {
    backend = await startBackend(options);
  });
  base.afterAll(async () => {
    await backend?.stop();
  });
  return () => {
    if (!backend) throw new Error("the file's backend has not started");
    return backend;
  };
}

/** Tests that start backends of their own get them stopped when the test ends. */
export const test = base.extend<{ startBackend: (options?: BackendOptions) => Promise<Backend> }>({
  // biome-ignore lint/correctness/noEmptyPattern: Playwright reads the fixture's dependencies from this pattern
  startBackend: async ({}, use) => {
    const started: Backend[] = [];
    await use(async (options) => {
      const backend = await startBackend(options);
      started.push(backend);
      return backend;
    });
    await Promise.all(started.map((b) => b.stop()));
  },
});
export { expect };

/** Opens the client in open mode as a plain browser does, with the token in the address. */
export async function openWithToken(page: Page, backend: Backend): Promise<void> {
  await page.goto(`${backend.url}/?token=${encodeURIComponent(backend.token())}`);
  await expect(page.getByRole("navigation", { name: "Разделы" })).toBeVisible();
}

/** Signs in through the form (opening the page first if needed) and waits for the workspace. */
export async function signIn(
  page: Page,
  backend: Backend,
  who: "admin" | "user" | Account,
): Promise<void> {
  const account = typeof who === "string" ? backend.account(who) : who;
  if (!page.url().startsWith(backend.url)) await page.goto(`${backend.url}/`);
  await page.getByLabel("Логин").fill(account.username);
  await page.getByLabel("Пароль").fill(account.password);
  await page.getByRole("button", { name: "Войти" }).click();
  await expect(page.getByRole("navigation", { name: "Разделы" })).toBeVisible();
}

/** A call straight to the backend, for setting up a test's data. */
export async function api<T = unknown>(
  backend: Backend,
  method: string,
  path: string,
  body?: unknown,
  token = backend.token(),
): Promise<T> {
  const response = await fetch(`${backend.api}${path}`, {
    method,
    headers: { "Content-Type": "application/json", "X-Kelva-Token": token },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok)
    throw new Error(`${method} ${path}: ${response.status} ${await response.text()}`);
  return (await response.json()) as T;
}

export interface Account {
  username: string;
  password: string;
}

/** The navigation rail. */
export const rail = (page: Page) => page.getByRole("navigation", { name: "Разделы" });

/** The chat list (a navigation landmark named "Чаты" holding one button per chat). */
export const chatList = (page: Page) => page.getByRole("navigation", { name: "Чаты" });

/** The section items of the rail, in order. */
export async function railItems(page: Page): Promise<string[]> {
  const labels = ["Чаты", "Журнал", "Настройки", "Пользователи"];
  const names: string[] = [];
  for (const button of await rail(page).getByRole("button").all()) {
    const name = (await button.getAttribute("aria-label")) ?? "";
    if (labels.includes(name)) names.push(name);
  }
  return names;
}

/** The page's local storage, as a record. */
export function storage(page: Page): Promise<Record<string, string>> {
  return page.evaluate(() => ({ ...localStorage }));
}

/** The computed value of a style property, e.g. the background of the health dot. */
export function computed(page: Page, selector: string, property: string): Promise<string> {
  return page
    .locator(selector)
    .first()
    .evaluate((el, p) => getComputedStyle(el).getPropertyValue(p), property);
}

/**
 * Opens the page with these local-storage entries in place from its start. The page is loaded
 * once to reach the origin and left to settle first: its own start-up reads and may rewrite
 * the stored sign-in, and must not race the entries written here.
 */
export async function loadWithStorage(
  page: Page,
  backend: Backend,
  entries: Record<string, string>,
): Promise<void> {
  await page.goto(`${backend.url}/`);
  await expect(page.getByLabel("Логин").or(rail(page))).toBeVisible();
  await page.evaluate((e) => {
    for (const [key, value] of Object.entries(e)) localStorage.setItem(key, value);
  }, entries);
  await page.reload();
}

/**
 * A gate that holds routed requests until `open()`. Created before the request goes out, so
 * opening it early (before the route handler has even run) still lets the request through.
 */
export function gate(): { open: () => void; passed: Promise<void> } {
  let open = () => {};
  const passed = new Promise<void>((resolve) => {
    open = resolve;
  });
  return { open, passed };
}

/**
 * Gives the next test of a file's shared backend fresh conversations: every chat of every 1С
 * base emptied (with its pending confirmation) and `activeBase` the active base again.
 */
export async function freshConversations(backend: Backend, activeBase: string): Promise<void> {
  const { profiles } = await api<{ profiles: { id: string; legacy: boolean }[] }>(
    backend,
    "GET",
    "/onec-profiles",
  );
  const agents = await api<{ id: string }[]>(backend, "GET", "/agents");
  const chats = ["__head__", ...agents.map((a) => a.id)];
  // A legacy base also keeps history under the bare chat id.
  const ids = profiles.flatMap((p) =>
    chats.flatMap((chat) => (p.legacy ? [`${p.id}:${chat}`, chat] : [`${p.id}:${chat}`])),
  );
  for (const id of ids) await api(backend, "DELETE", `/history/${encodeURIComponent(id)}`);
  await api(backend, "POST", `/onec-profiles/${encodeURIComponent(activeBase)}/activate`, {});
}
