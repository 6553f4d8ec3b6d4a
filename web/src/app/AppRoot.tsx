import { useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import {
  ApiClient,
  acquireToken,
  askShellToRetry,
  BackendFailedError,
  type CurrentUser,
  chooseBaseUrl,
  describeError,
  ensureOwnBackend,
  getHostInvoke,
  type HealthAnswer,
  type LoginAnswer,
  readCurrentUser,
  shellBackendState,
} from "../api";
import { Drafts } from "../chat/compose/drafts";
import { Button } from "../ui";
import { FontWarmup } from "./FontWarmup";
import { LoginScreen } from "./LoginScreen";
import { clearSession, loadSession, saveSession } from "./session";
import { markStartup } from "./startupMarks";
import { type FirstLoads, startFirstLoads, Workspace } from "./Workspace";

type Phase = "loading" | "login" | "app";

export const SESSION_EXPIRED_NOTE = "Сессия истекла — войдите заново.";
export const STARTUP_HEALTH_RETRY_MS = 50;
export const HEALTH_WAIT_MS = 30_000;
export const FIRST_ANSWERS_WAIT_MS = 100;
/** How often the start-up asks the shell, between refused health questions, how its backend is. */
export const SHELL_STATE_POLL_MS = 500;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * The start-up health answer. Inside the shell the page may be loaded before the backend
 * listens (the shell starts both at once), so the question is repeated every
 * STARTUP_HEALTH_RETRY_MS for as long as the shell itself waits; the last failure counts. Outside the shell one
 * question decides. A question sent once the backend listens waits for its answer, so the
 * pause only costs when the backend begins to listen just after a refusal; a refusal from this
 * machine costs next to nothing, so the pause is short. When the shell says it has given up on
 * its backend (it ended as soon as it was started), there is nothing to wait for.
 */
export async function startupHealth(
  client: ApiClient,
  alive: () => boolean,
): Promise<HealthAnswer> {
  const deadline = Date.now() + HEALTH_WAIT_MS;
  let stateAskedAt = Number.NEGATIVE_INFINITY;
  for (;;) {
    try {
      return await client.health();
    } catch (error) {
      if (!getHostInvoke() || Date.now() >= deadline) throw error;
    }
    if (Date.now() - stateAskedAt >= SHELL_STATE_POLL_MS) {
      stateAskedAt = Date.now();
      if ((await shellBackendState()) === "failed") throw new BackendFailedError();
    }
    await sleep(STARTUP_HEALTH_RETRY_MS);
    if (!alive()) throw new Error("start-up left");
  }
}

/**
 * The shell reads the backend's token once it sees the backend healthy, so by the time health
 * answers the token is there or nearly: the shell is asked again at once, beside the early wait,
 * which may be half-way through its pause.
 */
function tokenOnceHealthy(early: Promise<string>): Promise<string> {
  const again = acquireToken();
  again.catch(() => {});
  return Promise.race([early, again]);
}

/**
 * The first answers, or FIRST_ANSWERS_WAIT_MS, whichever comes first. Drawing the workspace
 * keeps the page busy for a while, and answers that come meanwhile wait for it; the start-up
 * screen kept a moment longer lets them in first.
 */
async function firstAnswersOrSoon(first: FirstLoads): Promise<FirstLoads> {
  await Promise.race([
    Promise.allSettled([first.agents, first.profiles]),
    sleep(FIRST_ANSWERS_WAIT_MS),
  ]);
  return first;
}

export function AppRoot() {
  const [baseUrl] = useState(chooseBaseUrl);
  const [phase, setPhase] = useState<Phase>("loading");
  const [client, setClient] = useState<ApiClient | null>(null);
  const [first, setFirst] = useState<FirstLoads | undefined>();
  const [user, setUser] = useState<CurrentUser | null>(null);
  const [authRequired, setAuthRequired] = useState(false);
  const [loginNote, setLoginNote] = useState("");
  const [fatalError, setFatalError] = useState("");
  // Counts the start-ups; "Повторить" on the fatal error screen starts another one.
  const [attempt, setAttempt] = useState(0);
  // The signed-in client whose rejection ends the session. A client dropped by sign-out or
  // a new sign-in may still have requests in flight; their late 401s must not end the new state.
  const session = useRef<ApiClient | null>(null);

  // The workspace's first questions go out with the client, not after its first drawing.
  const openWorkspace = useCallback(
    (workspaceClient: ApiClient, first = startFirstLoads(workspaceClient)) => {
      setFirst(first);
      setClient(workspaceClient);
      setPhase("app");
    },
    [],
  );

  const returnToLogin = useCallback((note: string) => {
    session.current = null;
    clearSession();
    setUser(null);
    setClient(null);
    setLoginNote(note);
    setPhase("login");
  }, []);

  const makeSessionClient = useCallback(
    (token: string) => {
      const sessionClient: ApiClient = new ApiClient({
        baseUrl,
        token,
        onAuthExpired: () => {
          if (session.current === sessionClient) returnToLogin(SESSION_EXPIRED_NOTE);
        },
      });
      session.current = sessionClient;
      return sessionClient;
    },
    [baseUrl, returnToLogin],
  );

  // The start-up's questions go out as the start-up screen is put in the page, not after the
  // page has first been laid out and painted.
  // biome-ignore lint/correctness/useExhaustiveDependencies: a new attempt runs the start-up again
  useLayoutEffect(() => {
    let alive = true;
    const start = async () => {
      // Nothing goes to the port before the shell says the backend there is ours.
      await ensureOwnBackend({ alive: () => alive });
      if (!alive) return;
      // Inside the shell the token is asked for while the health answer is on its way: neither
      // waits for the other. A start in sign-in mode leaves it unused.
      const early = getHostInvoke() ? acquireToken() : null;
      let earlyToken = "";
      early?.then(
        (token) => {
          earlyToken = token;
        },
        () => {},
      );
      const health = await startupHealth(new ApiClient({ baseUrl }), () => alive);
      if (!alive) return;
      markStartup("health");
      if (health.auth_required !== true) {
        const token = earlyToken || (await (early ? tokenOnceHealthy(early) : acquireToken()));
        if (!alive) return;
        markStartup("token");
        const openClient = new ApiClient({ baseUrl, token });
        const first = await firstAnswersOrSoon(startFirstLoads(openClient));
        if (!alive) return;
        setAuthRequired(false);
        setUser(null);
        openWorkspace(openClient, first);
        return;
      }
      setAuthRequired(true);
      const stored = loadSession();
      if (stored) {
        const sessionClient = makeSessionClient(stored.token);
        try {
          const user = readCurrentUser((await sessionClient.me())?.user);
          if (!alive) return;
          // Without a user record nobody is signed in: the form, and the stored sign-in kept.
          if (!user) throw new Error("no user in the answer");
          setUser(user);
          saveSession(stored.token, user);
          openWorkspace(sessionClient);
          return;
        } catch {
          // A 401 has already cleared the stored sign-in and set the expiry note; other
          // failures keep it for the next start.
          if (!alive) return;
        }
      }
      setPhase("login");
    };
    start().catch((error: unknown) => {
      if (alive) setFatalError(describeError(error));
    });
    return () => {
      alive = false;
    };
  }, [baseUrl, makeSessionClient, openWorkspace, attempt]);

  // Inside the shell the shell tries again first: a fresh backend when none answers.
  const retry = useCallback(() => {
    setFatalError("");
    setPhase("loading");
    askShellToRetry().then(() => setAttempt((n) => n + 1));
  }, []);

  const loginClient = useMemo(() => new ApiClient({ baseUrl }), [baseUrl]);

  const completeSignIn = useCallback(
    (answer: LoginAnswer) => {
      saveSession(answer.token, answer.user);
      setUser(answer.user);
      setLoginNote("");
      openWorkspace(makeSessionClient(answer.token));
    },
    [makeSessionClient, openWorkspace],
  );

  const logout = useCallback(async () => {
    if (client) await client.logout().catch(() => {});
    // Another person may sign in here next; an expired sign-in (below) keeps them.
    Drafts.clearAll();
    returnToLogin("");
  }, [client, returnToLogin]);

  if (fatalError) {
    return (
      <main className="flex h-full flex-col items-center justify-center gap-4 bg-bg-chat p-6 text-center text-sm">
        <div className="text-danger">{fatalError}</div>
        <Button type="button" onClick={retry}>
          Повторить
        </Button>
      </main>
    );
  }
  if (phase === "login") {
    return <LoginScreen client={loginClient} note={loginNote} onSuccess={completeSignIn} />;
  }
  if (phase === "loading" || !client) {
    return (
      <>
        <main className="flex h-full items-center justify-center bg-bg-chat text-sm text-text-tertiary">
          Запускается Kelva…
        </main>
        <FontWarmup />
      </>
    );
  }
  return (
    <Workspace
      client={client}
      user={user}
      first={first}
      onLogout={authRequired ? logout : undefined}
    />
  );
}
