import { type FormEvent, useEffect, useRef, useState } from "react";
import { type ApiClient, type LoginAnswer, readLoginAnswer } from "../api";
import { Banner, Button, Field, TextInput } from "../ui";

export interface LoginScreenProps {
  client: ApiClient;
  note?: string;
  onSuccess: (answer: LoginAnswer) => void;
}

export const LOGIN_FAILED = "Неверный логин или пароль";

export function LoginScreen({ client, note = "", onSuccess }: LoginScreenProps) {
  const [login, setLogin] = useState("");
  const [password, setPassword] = useState("");
  const [message, setMessage] = useState(note);
  const [busy, setBusy] = useState(false);
  // The state flag lags a render behind; this one stops a second submit at once.
  const inFlight = useRef(false);
  const loginInput = useRef<HTMLInputElement>(null);

  useEffect(() => loginInput.current?.focus(), []);

  async function submit(event: FormEvent) {
    event.preventDefault();
    const username = login.trim();
    if (!username || !password || inFlight.current) return;
    inFlight.current = true;
    setBusy(true);
    setMessage("");
    try {
      // An answer without a token and a user record signs nobody in.
      const answer = readLoginAnswer(await client.login(username, password));
      if (!answer) throw new Error("no sign-in in the answer");
      onSuccess(answer);
    } catch {
      // Wrong credentials, a server error or no connection: the form says the same.
      setMessage(LOGIN_FAILED);
    } finally {
      inFlight.current = false;
      setBusy(false);
    }
  }

  return (
    <main className="flex h-full items-center justify-center bg-bg-chat p-6">
      <form
        onSubmit={submit}
        className="flex w-full max-w-80 flex-col gap-4 rounded-lg border border-divider bg-bg-sidebar p-6"
      >
        <div className="flex flex-col items-center gap-2">
          <div className="flex size-11 items-center justify-center rounded-lg bg-primary text-lg font-bold text-white">
            K
          </div>
          <h1 className="text-base font-semibold text-text-primary">Вход в Kelva</h1>
        </div>
        <Field label="Логин">
          <TextInput
            ref={loginInput}
            value={login}
            onChange={(e) => setLogin(e.target.value)}
            autoComplete="username"
          />
        </Field>
        <Field label="Пароль">
          <TextInput
            type="password"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
            autoComplete="current-password"
          />
        </Field>
        {message && <Banner tone="error" text={message} />}
        <Button variant="primary" disabled={busy} className="w-full">
          {busy ? "Вход…" : "Войти"}
        </Button>
      </form>
    </main>
  );
}
