// The wire contract: what each ApiClient method sends and what it answers. Answers arrive as
// JSON from outside, so their readers still check each field they use.

/** The signed-in user, held and stored whole as the backend sent it. */
export interface CurrentUser {
  name: string;
  role: string;
  can_post: boolean;
  [member: string]: unknown;
}

export interface HealthAnswer {
  auth_required?: boolean;
  [member: string]: unknown;
}

export interface LoginAnswer {
  token: string;
  user: CurrentUser;
}

export interface MeAnswer {
  user: CurrentUser;
}

export interface AgentAction {
  name: string;
  kind: string;
  url_path: string;
}

export interface AgentRecord {
  id: string;
  name: string;
  description: string;
  enabled: boolean;
  provider?: string;
  model?: string;
  url_path: string;
  system_prompt?: string;
  actions: AgentAction[];
}

/** A 1С connection profile; the password is write-only and never comes back. */
export interface OnecProfile {
  id: string;
  name: string;
  base_url: string;
  login: string;
  password_set: boolean;
  verify_ssl: boolean;
  timeout: number;
  legacy: boolean;
}

export interface OnecProfileList {
  profiles: OnecProfile[];
  active_profile_id: string;
}

/** The body of a 1С profile save; the password goes only when one was typed. */
export interface OnecProfileBody {
  name: string;
  base_url: string;
  login: string;
  verify_ssl: boolean;
  timeout: number;
  password?: string;
}

/** The agent update: exactly the six editable fields. */
export interface AgentUpdate {
  name: string;
  description: string;
  provider: string;
  model: string;
  system_prompt: string;
  url_path: string;
}

/** The answer of the AI, 1С and post format checks. */
export interface TestAnswer {
  ok?: boolean;
  message?: string;
}

/** GET /settings: every member may be missing. Stored keys never come back, only flags and hints. */
export type SettingsRecord = Record<string, unknown>;

/** A settings update: only the members that change. */
export type SettingsUpdate = Record<string, string | number | boolean>;

/** A user as GET /users lists it: a name and the chats the user may use. */
export interface UserRecord {
  id: string;
  name: string;
  chat_ids: string[];
}

export interface UserBody {
  name: string;
  chat_ids: string[];
}

/** The GET /logs answer. */
export interface LogsAnswer {
  lines: string[];
  log_level?: string;
  file_size: number;
}

export interface LogLevelAnswer {
  log_level?: string;
}

export interface HistoryMessage {
  role: string;
  text: string;
  created_at?: string;
  executed_by?: string;
  blocks?: unknown;
  file_names?: unknown;
  onec_posted?: boolean;
}

export interface HistoryAnswer {
  messages: HistoryMessage[];
}

export interface DeleteHistoryAnswer {
  deleted?: number;
}

export interface ChatRequest {
  message: string;
  agent_id: string;
  conversation_id: string;
  history: { role: string; content?: string }[];
  file_ids: string[];
}

/** A chat or confirmation reply. */
export interface ChatReply {
  reply: string;
  executed_by?: string;
  blocks?: unknown;
  onec_posted?: boolean;
}

export interface UploadAnswer {
  file_id: string;
  filename: string;
  size?: number;
}

/** The answer of operations that report nothing but success. */
export type EmptyAnswer = Record<string, unknown>;
