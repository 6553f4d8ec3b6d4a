// Records the backend sends that the client foundation reads itself. Other payloads are typed
// by the screens that own them and passed as the type argument of the ApiClient method.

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
