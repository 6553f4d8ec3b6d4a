import { type ReactNode, useCallback, useRef, useState } from "react";
import { type AgentRecord, type AgentUpdate, type ApiClient, errorText } from "../api";
import { useLoad } from "../app/hooks";
import {
  Banner,
  Button,
  Field,
  IconButton,
  SectionCard,
  SelectInput,
  TextArea,
  TextInput,
  useDialogFocus,
  X,
} from "../ui";
import type { ChatEntry } from "./roster";

export const AGENT_PROVIDER_CHOICES = [
  { value: "inherit", label: "По умолчанию" },
  { value: "gemini", label: "Gemini" },
  { value: "openai", label: "OpenAI" },
  { value: "anthropic", label: "Anthropic" },
  { value: "openrouter", label: "OpenRouter" },
];

export interface AgentSettingsDialogProps {
  client: ApiClient;
  chat: ChatEntry;
  onClose: () => void;
}

interface Status {
  tone: "success" | "error";
  text: string;
}

/** The agent update: exactly the six editable fields; `enabled` and `actions` are not sent. */
export function agentUpdateBody(agent: AgentRecord): AgentUpdate {
  return {
    name: agent.name,
    description: agent.description,
    provider: agent.provider || "inherit",
    model: agent.model ?? "",
    system_prompt: agent.system_prompt ?? "",
    url_path: agent.url_path,
  };
}

/**
 * A panel at the window's right edge; a click on the dimmed area or Escape closes it, unsaved
 * edits dropped.
 */
export function AgentSettingsDialog({ client, chat, onClose }: AgentSettingsDialogProps) {
  const headMode = chat.head === true || !chat.agentId;
  const pressedOnBackdrop = useRef(false);
  const panel = useRef<HTMLDivElement>(null);
  useDialogFocus(panel, onClose);
  return (
    // biome-ignore lint/a11y/useKeyWithClickEvents lint/a11y/noStaticElementInteractions: the backdrop click is a pointer shortcut; the close button serves the keyboard
    <div
      className="fixed inset-0 z-40 flex justify-end bg-black/40"
      // Only a click both pressed and released on the backdrop closes: a selection dragged out
      // of the prompt and released over the backdrop must not drop the edits.
      onMouseDown={(e) => {
        pressedOnBackdrop.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        if (e.target === e.currentTarget && pressedOnBackdrop.current) onClose();
      }}
    >
      <div
        ref={panel}
        tabIndex={-1}
        role="dialog"
        aria-modal="true"
        aria-label={`Настройки: ${chat.name}`}
        className="flex h-full w-full max-w-[448px] flex-col bg-bg-chat shadow-2xl"
      >
        <header className="flex h-16 shrink-0 items-center gap-2 border-b border-divider bg-bg-sidebar px-4">
          <h2 className="min-w-0 flex-1 truncate text-base font-semibold text-text-primary">
            Настройки: {chat.name}
          </h2>
          <IconButton label="Закрыть" icon={X} onClick={onClose} />
        </header>
        <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto p-4">
          {headMode ? (
            <HeadPromptSection client={client} />
          ) : (
            <AgentSections client={client} agentId={chat.agentId} />
          )}
        </div>
      </div>
    </div>
  );
}

function StatusBanner({ status }: { status: Status | null }): ReactNode {
  return status && <Banner tone={status.tone} text={status.text} />;
}

function HeadPromptSection({ client }: { client: ApiClient }) {
  const [prompt, setPrompt] = useState("");
  const [status, setStatus] = useState<Status | null>(null);

  useLoad(
    useCallback(() => client.getSettings(), [client]),
    (settings) => {
      const stored = settings.head_system_prompt;
      setPrompt(stored == null ? "" : String(stored));
    },
  );

  const save = async () => {
    setStatus(null);
    try {
      await client.updateSettings({ head_system_prompt: prompt });
      setStatus({ tone: "success", text: "Промпт сохранён." });
    } catch (error) {
      setStatus({ tone: "error", text: errorText(error) });
    }
  };

  return (
    <SectionCard title="Промпт головного агента (Kelva AI)">
      <Field label="Системный промпт">
        <TextArea rows={12} value={prompt} onChange={(e) => setPrompt(e.target.value)} />
      </Field>
      <div>
        <Button type="button" variant="primary" onClick={save}>
          Сохранить
        </Button>
      </div>
      <StatusBanner status={status} />
    </SectionCard>
  );
}

function AgentSections({ client, agentId }: { client: ApiClient; agentId: string }) {
  const [agent, setAgent] = useState<AgentRecord | null>(null);
  const [saveStatus, setSaveStatus] = useState<Status | null>(null);
  const [checkStatus, setCheckStatus] = useState<Status | null>(null);

  useLoad(
    useCallback(() => client.getAgents(), [client]),
    (agents) => {
      const found = Array.isArray(agents) ? agents.find((a) => a.id === agentId) : undefined;
      if (found) setAgent({ ...found });
    },
  );

  if (!agent) return <p className="text-sm text-text-tertiary">Загрузка…</p>;

  const edit = (change: Partial<AgentRecord>) => setAgent({ ...agent, ...change });

  const save = async () => {
    setSaveStatus(null);
    try {
      await client.updateAgent(agent.id, agentUpdateBody(agent));
      setSaveStatus({ tone: "success", text: "Сохранено." });
    } catch (error) {
      setSaveStatus({ tone: "error", text: errorText(error) });
    }
  };

  const checkOnec = async () => {
    setCheckStatus(null);
    try {
      const answer = await client.testOnec();
      setCheckStatus({
        tone: answer.ok === true ? "success" : "error",
        text: answer.message ?? "",
      });
    } catch (error) {
      setCheckStatus({ tone: "error", text: errorText(error) });
    }
  };

  return (
    <>
      <SectionCard title="Агент">
        <Field label="Имя">
          <TextInput value={agent.name} onChange={(e) => edit({ name: e.target.value })} />
        </Field>
        <Field label="Описание">
          <TextInput
            value={agent.description}
            onChange={(e) => edit({ description: e.target.value })}
          />
        </Field>
        <Field label="Провайдер">
          <SelectInput
            value={agent.provider || "inherit"}
            onChange={(provider) => edit({ provider })}
            options={AGENT_PROVIDER_CHOICES}
          />
        </Field>
        <Field label="Модель">
          <TextInput value={agent.model ?? ""} onChange={(e) => edit({ model: e.target.value })} />
        </Field>
        <Field label="URL path">
          <TextInput value={agent.url_path} onChange={(e) => edit({ url_path: e.target.value })} />
        </Field>
        <Field label="Системный промпт">
          <TextArea
            rows={8}
            value={agent.system_prompt ?? ""}
            onChange={(e) => edit({ system_prompt: e.target.value })}
          />
        </Field>
        <div>
          <Button type="button" variant="primary" onClick={save}>
            Сохранить
          </Button>
        </div>
        <StatusBanner status={saveStatus} />
      </SectionCard>

      <SectionCard title="Действия (только чтение)">
        <div className="overflow-x-auto rounded-lg border border-divider">
          <table className="w-full min-w-[360px] text-left text-xs">
            <thead className="bg-bg-card text-text-secondary">
              <tr>
                <th className="px-3 py-2 font-medium">Имя</th>
                <th className="px-3 py-2 font-medium">Тип</th>
                <th className="px-3 py-2 font-medium">URL path</th>
              </tr>
            </thead>
            <tbody>
              {(agent.actions ?? []).map((action, i) => (
                // Action names identify actions only within one agent and may repeat in bad data.
                // biome-ignore lint/suspicious/noArrayIndexKey: the list is read-only and never reordered
                <tr key={i} className="border-t border-divider">
                  <td className="px-3 py-2 text-text-primary">{action.name}</td>
                  <td className="px-3 py-2 text-text-tertiary">{action.kind}</td>
                  <td className="px-3 py-2 font-mono text-text-tertiary">{action.url_path}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      </SectionCard>

      <SectionCard title="Подключение к 1С">
        <div>
          <Button type="button" onClick={checkOnec}>
            Проверить 1С
          </Button>
        </div>
        <StatusBanner status={checkStatus} />
      </SectionCard>
    </>
  );
}
