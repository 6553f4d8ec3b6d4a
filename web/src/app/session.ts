// The stored sign-in (token and user record) and the other keys the client keeps in local storage.
import { type CurrentUser, readCurrentUser } from "../api";

export const SESSION_KEY = "kelva_session";
export const SESSION_USER_KEY = "kelva_session_user";
export const ADMIN_KEY = "kelva_admin";
// The other keys live beside their users: `PAGE_TOKEN_KEY` (kelva_token) in api/token.ts,
// `THEME_KEY` (kelva_theme) in ui/theme.ts, `DRAFTS_KEY` (kelva_drafts) in chat/compose/drafts.ts.

export interface StoredSession {
  token: string;
  user: CurrentUser;
}

export function loadSession(): StoredSession | null {
  try {
    const token = localStorage.getItem(SESSION_KEY);
    const userText = localStorage.getItem(SESSION_USER_KEY);
    if (!token || !userText) return null;
    // Anything but a record would break every screen that reads the user.
    const user = readCurrentUser(JSON.parse(userText));
    return user && { token, user };
  } catch {
    return null;
  }
}

export function saveSession(token: string, user: CurrentUser): void {
  try {
    localStorage.setItem(SESSION_KEY, token);
    localStorage.setItem(SESSION_USER_KEY, JSON.stringify(user));
  } catch {
    // The sign-in still works for this page load; it is just not remembered.
  }
}

export function clearSession(): void {
  try {
    localStorage.removeItem(SESSION_KEY);
    localStorage.removeItem(SESSION_USER_KEY);
  } catch {
    // Nothing stored that could be removed.
  }
}

export function loadLocalAdmin(): boolean {
  try {
    return localStorage.getItem(ADMIN_KEY) === "1";
  } catch {
    return false;
  }
}

export function saveLocalAdmin(on: boolean): void {
  try {
    localStorage.setItem(ADMIN_KEY, on ? "1" : "0");
  } catch {
    // Kept for this page load only.
  }
}
