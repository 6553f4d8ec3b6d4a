// The backend's settings record as the settings screen reads and writes it.
import type { SettingsRecord } from "../api";

export const PROVIDER_OPTIONS = [
  { value: "gemini", label: "Gemini" },
  { value: "openai", label: "OpenAI" },
  { value: "anthropic", label: "Anthropic" },
  { value: "openrouter", label: "OpenRouter" },
];

export const HEAD_PROVIDER_OPTIONS = [
  { value: "inherit", label: "Как у суб-агентов" },
  ...PROVIDER_OPTIONS,
];

export interface ProviderFields {
  key: string;
  hint: string;
  set: string;
  model: string;
}

function providerFields(provider: string): ProviderFields {
  return {
    key: `${provider}_api_key`,
    hint: `${provider}_api_key_hint`,
    set: `${provider}_api_key_set`,
    model: `${provider}_model`,
  };
}

export const PROVIDER_FIELDS: Record<string, ProviderFields> = Object.fromEntries(
  PROVIDER_OPTIONS.map((o) => [o.value, providerFields(o.value)]),
);

/** A stored choice that is none of the offered values reads as the default one. */
function choice(value: unknown, options: { value: string }[], fallback: string): string {
  return options.some((o) => o.value === value) ? (value as string) : fallback;
}

export function selectedProviderOf(record: SettingsRecord): string {
  return choice(record.default_provider, PROVIDER_OPTIONS, "gemini");
}

export function headProviderOf(record: SettingsRecord): string {
  return choice(record.head_agent_provider, HEAD_PROVIDER_OPTIONS, "inherit");
}

export function textOf(value: unknown): string {
  return value === undefined || value === null ? "" : String(value);
}

export interface ProvidersForm {
  provider: string;
  headProvider: string;
  headModel: string;
  model: string;
  key: string;
}

/**
 * The body of "Сохранить" under the providers: the choices and the selected provider's model as
 * typed, and its key only when one was typed (trimmed), so a blank input keeps the stored key.
 */
export function providersSaveBody(form: ProvidersForm): Record<string, string> {
  const fields = PROVIDER_FIELDS[form.provider] ?? providerFields(form.provider);
  const body: Record<string, string> = {
    default_provider: form.provider,
    head_agent_provider: form.headProvider,
    head_agent_model: form.headModel,
    [fields.model]: form.model,
  };
  const key = form.key.trim();
  if (key) body[fields.key] = key;
  return body;
}

/** The threshold field's value as sent: a number, 0 for an empty or unreadable field. */
export function thresholdValue(text: string): number {
  const value = Number(text);
  return text.trim() === "" || !Number.isFinite(value) ? 0 : value;
}
