import { useCallback, useState } from "react";
import { type ApiClient, errorText, type UserBody, type UserRecord } from "../api";
import { useLoad } from "../app/hooks";
import {
  Banner,
  Button,
  ConfirmDialog,
  Field,
  ListRow,
  ScreenHeader,
  SectionCard,
  TextInput,
} from "../ui";

/** A chat a user can be given: the workspace passes its chat roster. */
export interface ChatChoice {
  id: string;
  name: string;
}

const NEW_USER: UserRecord = { id: "", name: "", chat_ids: [] };

export interface UsersScreenProps {
  client: ApiClient;
  chats: ChatChoice[];
  onBack: () => void;
}

/** The body of a user save: the name as typed and the whole chat list, unknown ids included. */
export function userBody(user: UserRecord): UserBody {
  return { name: user.name, chat_ids: user.chat_ids };
}

/** Unticking removes every occurrence of the id; ticking appends it at the end. */
export function toggleChatId(chatIds: string[], id: string): string[] {
  return chatIds.includes(id) ? chatIds.filter((c) => c !== id) : [...chatIds, id];
}

function chatIdsOf(user: UserRecord): string[] {
  return Array.isArray(user.chat_ids) ? user.chat_ids : [];
}

export function UsersScreen({ client, chats, onBack }: UsersScreenProps) {
  const [users, setUsers] = useState<UserRecord[]>([]);
  const [form, setForm] = useState<UserRecord | null>(null);
  const [pendingDelete, setPendingDelete] = useState<UserRecord | null>(null);
  const [error, setError] = useState("");

  const load = useLoad(
    useCallback(() => client.getUsers(), [client]),
    (answer) => setUsers(Array.isArray(answer) ? answer : []),
  );

  const open = (user: UserRecord) => {
    setForm({ ...user, name: user.name ?? "", chat_ids: [...chatIdsOf(user)] });
    setError("");
  };

  const close = () => {
    setForm(null);
    setError("");
  };

  const save = async () => {
    if (!form) return;
    setError("");
    try {
      const body = userBody(form);
      if (form.id) await client.updateUser(form.id, body);
      else await client.createUser(body);
      await load();
      close();
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const confirmDelete = async () => {
    const user = pendingDelete;
    setPendingDelete(null);
    if (!user) return;
    await client.deleteUser(user.id).catch(() => {});
    await load().catch(() => {});
    close();
  };

  return (
    <section className="flex h-full min-w-0 flex-1 flex-col bg-bg-chat">
      <ScreenHeader title="Пользователи" onBack={onBack} />
      <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto p-4">
        <SectionCard title="Пользователи">
          {users.length > 0 && (
            <div className="flex flex-col gap-1">
              {users.map((user) => (
                <ListRow key={user.id} selected={user.id === form?.id} onClick={() => open(user)}>
                  <span className="min-w-0 flex-1 truncate text-sm font-medium text-text-primary">
                    {user.name}
                  </span>
                  <span className="shrink-0 text-[11px] text-text-tertiary">
                    {chatIdsOf(user).length} чатов
                  </span>
                </ListRow>
              ))}
            </div>
          )}
          <div>
            <Button type="button" onClick={() => open(NEW_USER)}>
              Добавить пользователя
            </Button>
          </div>
        </SectionCard>

        {form && (
          <SectionCard title={form.id ? "Редактирование" : "Новый пользователь"}>
            <Field label="Имя">
              <TextInput
                value={form.name}
                onChange={(e) => setForm({ ...form, name: e.target.value })}
              />
            </Field>
            <div className="flex flex-col gap-2">
              <span className="text-xs font-medium text-text-secondary">Доступные чаты</span>
              {chats.map((chat) => (
                <label key={chat.id} className="flex items-center gap-2 text-sm text-text-primary">
                  <input
                    type="checkbox"
                    checked={form.chat_ids.includes(chat.id)}
                    onChange={() =>
                      setForm({ ...form, chat_ids: toggleChatId(form.chat_ids, chat.id) })
                    }
                  />
                  {chat.name}
                </label>
              ))}
            </div>
            <div className="flex flex-wrap gap-2">
              <Button
                type="button"
                variant="primary"
                disabled={form.name.trim() === ""}
                onClick={save}
              >
                Сохранить
              </Button>
              {form.id && (
                <Button type="button" variant="danger" onClick={() => setPendingDelete(form)}>
                  Удалить
                </Button>
              )}
              <Button type="button" onClick={close}>
                Закрыть
              </Button>
            </div>
            {error && <Banner tone="error" text={error} />}
          </SectionCard>
        )}
      </div>
      {pendingDelete && (
        <ConfirmDialog
          title={`Удалить пользователя «${pendingDelete.name}»?`}
          confirmLabel="Удалить"
          onConfirm={confirmDelete}
          onCancel={() => setPendingDelete(null)}
        />
      )}
    </section>
  );
}
