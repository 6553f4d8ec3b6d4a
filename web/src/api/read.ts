// Readers for answers whose shape the screens rely on. Answers come from outside: a member of
// the wrong type reads as missing rather than breaking the screen that uses it.
import type { CurrentUser, LoginAnswer, OnecProfile, OnecProfileList } from "./types";

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The user record of an answer, or null when there is none. */
export function readCurrentUser(value: unknown): CurrentUser | null {
  return isRecord(value) ? (value as CurrentUser) : null;
}

/** A sign-in answer with a token and a user, or null. */
export function readLoginAnswer(answer: unknown): LoginAnswer | null {
  if (!isRecord(answer) || typeof answer.token !== "string" || answer.token === "") return null;
  const user = readCurrentUser(answer.user);
  return user ? { token: answer.token, user } : null;
}

/** The profiles that have a text id, and the active id as text. */
export function readProfileList(answer: unknown): OnecProfileList {
  const record = isRecord(answer) ? answer : {};
  const list = Array.isArray(record.profiles) ? record.profiles : [];
  return {
    profiles: list.filter((p): p is OnecProfile => isRecord(p) && typeof p.id === "string"),
    active_profile_id: typeof record.active_profile_id === "string" ? record.active_profile_id : "",
  };
}
