import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  ApiClient,
  acquireToken,
  type CurrentUser,
  chooseBaseUrl,
  describeError,
  getHostInvoke,
  type LoginAnswer,
} from "../api";
import { LoginScreen } from "./LoginScreen";
import { clearSession, loadSession, saveSession } from "./session";
import { Workspace } from "./Workspace";

type Phase = "loading" | "login" | "app";

export const SESSION_EXPIRED_NOTE = "Сессия истекла — войдите заново.";

export function AppRoot() {
  const [baseUrl] = useState(chooseBaseUrl);
  const [phase, setPhase] = useState<Phase>("loading");
  const [client, setClient] = useState<ApiClient | null>(null);
  const [user, setUser] = useState<CurrentUser | null>(null);
  const [authRequired, setAuthRequired] = useState(false);
  const [loginNote, setLoginNote] = useState("");
  const [fatalError, setFatalError] = useState("");
  // The signed-in client whose rejection ends the session. A client dropped by sign-out or
  // a new sign-in may still have requests in flight; their late 401s must not end the new state.
  const session = useRef<ApiClient | null>(null);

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

  useEffect(() => {
    let alive = true;
    // Inside the shell the token is asked for while the health answer is on its way: neither
    // waits for the other. A start in sign-in mode leaves it unused.
    const early = getHostInvoke() ? acquireToken() : null;
    early?.catch(() => {});
    const start = async () => {
      const health = await new ApiClient({ baseUrl }).health();
      if (!alive) return;
      if (health.auth_required !== true) {
        const token = await (early ?? acquireToken());
        if (!alive) return;
        setAuthRequired(false);
        setUser(null);
        setClient(new ApiClient({ baseUrl, token }));
        setPhase("app");
        return;
      }
      setAuthRequired(true);
      const stored = loadSession();
      if (stored) {
        const sessionClient = makeSessionClient(stored.token);
        try {
          const answer = await sessionClient.me();
          if (!alive) return;
          setUser(answer.user);
          saveSession(stored.token, answer.user);
          setClient(sessionClient);
          setPhase("app");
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
  }, [baseUrl, makeSessionClient]);

  const loginClient = useMemo(() => new ApiClient({ baseUrl }), [baseUrl]);

  const completeSignIn = useCallback(
    (answer: LoginAnswer) => {
      saveSession(answer.token, answer.user);
      setUser(answer.user);
      setClient(makeSessionClient(answer.token));
      setLoginNote("");
      setPhase("app");
    },
    [makeSessionClient],
  );

  const logout = useCallback(async () => {
    if (client) await client.logout().catch(() => {});
    returnToLogin("");
  }, [client, returnToLogin]);

  if (fatalError) {
    return (
      <div className="flex h-full items-center justify-center bg-bg-chat p-6 text-center text-sm text-danger">
        {fatalError}
      </div>
    );
  }
  if (phase === "login") {
    return <LoginScreen client={loginClient} note={loginNote} onSuccess={completeSignIn} />;
  }
  if (phase === "loading" || !client) {
    return (
      <div className="flex h-full items-center justify-center bg-bg-chat text-sm text-text-tertiary">
        Запускается Kelva…
      </div>
    );
  }
  return <Workspace client={client} user={user} onLogout={authRequired ? logout : undefined} />;
}
