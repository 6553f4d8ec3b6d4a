import { useCallback, useState } from "react";
import {
  type ApiClient,
  ApiError,
  errorText,
  type OnecProfile,
  type OnecProfileBody,
  readProfileList,
} from "../api";
import { useLoad } from "../app/hooks";
import { Banner, Button, Field, ListRow, SectionCard, TextInput, Toggle } from "../ui";

export const NEW_PROFILE: OnecProfile = {
  id: "",
  name: "",
  base_url: "",
  login: "",
  password_set: false,
  verify_ssl: true,
  timeout: 120,
  legacy: false,
};

export const ACTIVE_DELETE_REFUSED = "Активную базу удалить нельзя — сначала активируйте другую.";

export interface OnecBasesCardProps {
  client: ApiClient;
  onChanged?: () => void;
}

interface Status {
  tone: "success" | "error";
  text: string;
}

/**
 * The body of a profile save. The password goes only when one was typed (trimmed), so a blank
 * input keeps the stored one; `timeout` goes back as read; `legacy` is not the card's to send.
 */
export function profileBody(form: OnecProfile, password: string): OnecProfileBody {
  const body: OnecProfileBody = {
    name: form.name,
    base_url: form.base_url,
    login: form.login,
    verify_ssl: form.verify_ssl,
    timeout: form.timeout,
  };
  const typed = password.trim();
  if (typed) body.password = typed;
  return body;
}

export function OnecBasesCard({ client, onChanged }: OnecBasesCardProps) {
  const [profiles, setProfiles] = useState<OnecProfile[]>([]);
  const [activeId, setActiveId] = useState("");
  const [form, setForm] = useState<OnecProfile | null>(null);
  const [password, setPassword] = useState("");
  const [banner, setBanner] = useState<Status | null>(null);

  const load = useLoad(
    useCallback(async () => readProfileList(await client.getOnecProfiles()), [client]),
    (answer) => {
      setProfiles(answer.profiles);
      setActiveId(answer.active_profile_id);
    },
  );

  const open = (profile: OnecProfile) => {
    setForm({ ...profile });
    setPassword("");
    setBanner(null);
  };

  const edit = (change: Partial<OnecProfile>) =>
    setForm((current) => (current ? { ...current, ...change } : current));

  const close = () => {
    setForm(null);
    setPassword("");
  };

  /** Runs one action on the form's profile; a failure stays in the form as an error banner. */
  const act = async (
    action: (profile: OnecProfile) => Promise<void>,
    describe: (error: unknown) => string = errorText,
  ) => {
    if (!form) return;
    setBanner(null);
    try {
      await action(form);
    } catch (error) {
      setBanner({ tone: "error", text: describe(error) });
    }
  };

  const save = () =>
    act(async (profile) => {
      const body = profileBody(profile, password);
      if (profile.id) await client.updateOnecProfile(profile.id, body);
      else await client.createOnecProfile(body);
      await load();
      onChanged?.();
      close();
    });

  const activate = () =>
    act(async (profile) => {
      await client.activateOnecProfile(profile.id);
      await load();
      onChanged?.();
      setBanner({ tone: "success", text: "База активирована." });
    });

  const test = () =>
    act(async (profile) => {
      const answer = await client.testOnecProfile(profile.id);
      setBanner({ tone: answer.ok === true ? "success" : "error", text: answer.message ?? "" });
    });

  const remove = () =>
    act(
      async (profile) => {
        await client.deleteOnecProfile(profile.id);
        await load();
        onChanged?.();
        close();
      },
      (error) =>
        error instanceof ApiError && error.status === 409
          ? ACTIVE_DELETE_REFUSED
          : errorText(error),
    );

  return (
    <SectionCard title="Базы 1С">
      {profiles.length > 0 && (
        <div className="flex flex-col gap-1">
          {profiles.map((profile) => (
            <ListRow
              key={profile.id}
              selected={profile.id === form?.id}
              onClick={() => open(profile)}
            >
              <span className="flex min-w-0 flex-1 flex-col">
                <span className="truncate text-sm font-medium text-text-primary">
                  {profile.name || "(без имени)"}
                </span>
                <span className="truncate text-[11px] text-text-tertiary">{profile.base_url}</span>
              </span>
              {profile.id === activeId && (
                <span className="shrink-0 rounded-full bg-accent-green/15 px-2 py-0.5 text-[10px] font-semibold text-accent-green">
                  активна
                </span>
              )}
            </ListRow>
          ))}
        </div>
      )}
      <div>
        <Button type="button" onClick={() => open(NEW_PROFILE)}>
          Добавить базу
        </Button>
      </div>
      {form && (
        <div className="flex flex-col gap-2 rounded-lg border border-divider p-3">
          <Field label="Имя базы">
            <TextInput value={form.name} onChange={(e) => edit({ name: e.target.value })} />
          </Field>
          <Field label="URL базы (без хвоста)" hint="напр. http://host/base/hs/kelva">
            <TextInput value={form.base_url} onChange={(e) => edit({ base_url: e.target.value })} />
          </Field>
          <Field label="Логин">
            <TextInput value={form.login} onChange={(e) => edit({ login: e.target.value })} />
          </Field>
          <Field label="Пароль" hint={form.password_set ? "задан — пусто = не менять" : "не задан"}>
            <TextInput
              type="password"
              autoComplete="new-password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
              placeholder={form.password_set ? "•••• (не менять)" : "введите пароль"}
            />
          </Field>
          <Toggle
            label="Проверять TLS-сертификат"
            checked={form.verify_ssl}
            onChange={(value) => edit({ verify_ssl: value })}
          />
          <div className="flex flex-wrap gap-2">
            <Button type="button" variant="primary" onClick={save}>
              Сохранить
            </Button>
            {form.id && (
              <>
                <Button type="button" onClick={activate}>
                  Активировать
                </Button>
                <Button type="button" onClick={test}>
                  Проверить
                </Button>
                <Button type="button" variant="danger" onClick={remove}>
                  Удалить
                </Button>
              </>
            )}
            <Button type="button" onClick={close}>
              Закрыть
            </Button>
          </div>
          {banner && <Banner tone={banner.tone} text={banner.text} />}
        </div>
      )}
    </SectionCard>
  );
}
