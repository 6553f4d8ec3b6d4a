import { useCallback, useState } from "react";
import { type ApiClient, errorText, ignore, type SettingsRecord } from "../api";
import { useLoad } from "../app/hooks";
import {
  Banner,
  Button,
  ConfirmDialog,
  Field,
  ScreenHeader,
  SectionCard,
  SelectInput,
  TextInput,
  Toggle,
} from "../ui";
import { OnecBasesCard } from "./OnecBasesCard";
import {
  HEAD_PROVIDER_OPTIONS,
  headProviderOf,
  PROVIDER_FIELDS,
  PROVIDER_OPTIONS,
  providersSaveBody,
  selectedProviderOf,
  textOf,
  thresholdValue,
} from "./settings";

export interface SettingsScreenProps {
  client: ApiClient;
  onBack: () => void;
  onProfilesChanged: () => void;
}

interface Status {
  tone: "success" | "error";
  text: string;
}

export function SettingsScreen({ client, onBack, onProfilesChanged }: SettingsScreenProps) {
  const [record, setRecord] = useState<SettingsRecord | null>(null);
  const [provider, setProvider] = useState("gemini");
  const [headProvider, setHeadProvider] = useState("inherit");
  const [headModel, setHeadModel] = useState("");
  const [keyText, setKeyText] = useState("");
  const [modelText, setModelText] = useState("");
  const [banner, setBanner] = useState<Status | null>(null);
  const [confirmReset, setConfirmReset] = useState(false);

  // The key and model inputs belong to the selected provider: whenever it or the record changes,
  // they show its stored model and a typed key is dropped.
  const showProvider = useCallback((next: SettingsRecord, chosen: string) => {
    setModelText(textOf(next[PROVIDER_FIELDS[chosen].model]));
    setKeyText("");
  }, []);

  // Until a load succeeds the screen stays at "Загрузка…".
  const load = useLoad(
    useCallback(() => client.getSettings(), [client]),
    (next) => {
      const chosen = selectedProviderOf(next);
      setRecord(next);
      setProvider(chosen);
      setHeadProvider(headProviderOf(next));
      setHeadModel(textOf(next.head_agent_model));
      showProvider(next, chosen);
    },
  );

  if (!record) {
    return (
      <section className="flex h-full min-w-0 flex-1 items-center justify-center bg-bg-chat text-sm text-text-tertiary">
        Загрузка…
      </section>
    );
  }

  const fields = PROVIDER_FIELDS[provider];
  const keySet = record[fields.set] === true;

  const save = async () => {
    setBanner(null);
    const body = providersSaveBody({
      provider,
      headProvider,
      headModel,
      model: modelText,
      key: keyText,
    });
    try {
      await client.updateSettings(body);
    } catch (error) {
      // Nothing is reloaded: every input, the key included, stays as typed.
      setBanner({ tone: "error", text: errorText(error) });
      return;
    }
    await load().catch(ignore);
    setKeyText("");
  };

  const testAi = async () => {
    setBanner(null);
    try {
      const answer = await client.testLlm();
      setBanner({ tone: answer.ok === true ? "success" : "error", text: textOf(answer.message) });
    } catch (error) {
      setBanner({ tone: "error", text: errorText(error) });
    }
  };

  // Each posting option is stored on its own the moment it changes; a failed save is not undone.
  const setOption = (name: string, value: boolean | number) => {
    const next = { ...record, [name]: value };
    setRecord(next);
    showProvider(next, provider);
    client.updateSettings({ [name]: value }).catch(ignore);
  };

  const chooseProvider = (chosen: string) => {
    setProvider(chosen);
    showProvider(record, chosen);
  };

  const resetPrompt = async () => {
    setConfirmReset(false);
    await client.resetHeadPrompt().catch(ignore);
    await load().catch(ignore);
  };

  return (
    <section className="flex h-full min-w-0 flex-1 flex-col bg-bg-chat">
      <ScreenHeader title="Настройки" onBack={onBack} />
      <div className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto p-4">
        <SectionCard title="ИИ-провайдеры">
          <Field label="Провайдер суб-агентов">
            <SelectInput value={provider} onChange={chooseProvider} options={PROVIDER_OPTIONS} />
          </Field>
          <Field
            label="API-ключ"
            hint={
              keySet
                ? `${textOf(record[fields.hint])} — оставьте пустым, чтобы не менять`
                : "ключ не задан"
            }
          >
            <TextInput
              type="password"
              autoComplete="new-password"
              value={keyText}
              onChange={(e) => setKeyText(e.target.value)}
              placeholder={keySet ? "•••• (не менять)" : "введите ключ"}
            />
          </Field>
          <Field label="Модель">
            <TextInput value={modelText} onChange={(e) => setModelText(e.target.value)} />
          </Field>
          <div className="flex flex-col gap-3 border-t border-divider pt-3">
            <Field label="Провайдер головного агента (Kelva AI)">
              <SelectInput
                value={headProvider}
                onChange={setHeadProvider}
                options={HEAD_PROVIDER_OPTIONS}
              />
            </Field>
            <Field label="Модель головного (пусто = по умолчанию провайдера)">
              <TextInput value={headModel} onChange={(e) => setHeadModel(e.target.value)} />
            </Field>
          </div>
          <div className="flex flex-wrap gap-2">
            <Button type="button" variant="primary" onClick={save}>
              Сохранить
            </Button>
            <Button type="button" onClick={testAi}>
              Проверить ИИ
            </Button>
          </div>
          {banner && <Banner tone={banner.tone} text={banner.text} />}
        </SectionCard>

        <SectionCard title="Поведение">
          <Toggle
            label="Автопроведение документов"
            hint="без подтверждения «в две руки»"
            checked={record.auto_post === true}
            onChange={(value) => setOption("auto_post", value)}
          />
          <Toggle
            label="Подтверждать крупные суммы"
            checked={record.confirm_large === true}
            onChange={(value) => setOption("confirm_large", value)}
          />
          <Field label="Порог крупной суммы, сом">
            <TextInput
              type="number"
              value={record.confirm_threshold == null ? "0" : String(record.confirm_threshold)}
              onChange={(e) => setOption("confirm_threshold", thresholdValue(e.target.value))}
            />
          </Field>
          <Toggle
            label="Имя пользователя в комментарий документа"
            checked={record.user_in_comment === true}
            onChange={(value) => setOption("user_in_comment", value)}
          />
        </SectionCard>

        <OnecBasesCard client={client} onChanged={onProfilesChanged} />

        <SectionCard title="Промпт головного агента">
          <p className="text-sm text-text-secondary">
            Сбросить системный промпт Kelva AI к значению по умолчанию.
          </p>
          <div>
            <Button type="button" variant="danger" onClick={() => setConfirmReset(true)}>
              Сбросить промпт
            </Button>
          </div>
        </SectionCard>
      </div>
      {confirmReset && (
        <ConfirmDialog
          title="Сбросить промпт головного агента?"
          text="Текущий системный промпт Kelva AI будет заменён на стандартный."
          confirmLabel="Сбросить"
          onConfirm={resetPrompt}
          onCancel={() => setConfirmReset(false)}
        />
      )}
    </section>
  );
}
