// A sign that a reply has landed while the user looks elsewhere (in 1С, most of the day): inside
// the shell the window's taskbar entry asks for attention, and, once the user has switched it on,
// a system notification names the chat and the reply's first line. Nothing while the window is in
// front, and no notification the user did not ask for.
import { useCallback, useState } from "react";
import { getHostInvoke, ignore } from "../api";
import type { ChatMessage } from "./types";

export const NOTIFY_KEY = "kelva_notify";
export const CONFIRMATION_NOTE = "Ждёт подтверждения: «Провести»";
/** Longer first lines are cut: a notification shows a line or two. */
export const NOTIFICATION_LINE_MAX = 120;

/** The window is the one the user looks at. */
export function windowInFront(doc: Document = document): boolean {
  return doc.visibilityState === "visible" && doc.hasFocus();
}

/** The reply's first line that holds anything, and a word when a posting waits for "Провести". */
export function notificationBody(message: ChatMessage): string {
  const first = (message.text ?? "")
    .split("\n")
    .map((line) => line.trim())
    .find((line) => line !== "" && !line.startsWith("```"));
  const line =
    first && first.length > NOTIFICATION_LINE_MAX
      ? `${first.slice(0, NOTIFICATION_LINE_MAX - 1).trimEnd()}…`
      : (first ?? "");
  const waiting = message.blocks?.some((b) => b.type === "confirmation_request") === true;
  return [line, waiting ? CONFIRMATION_NOTE : ""].filter((part) => part !== "").join("\n");
}

function notificationsAllowed(): boolean {
  return typeof Notification !== "undefined" && Notification.permission === "granted";
}

export function notificationsOn(): boolean {
  try {
    return window.localStorage.getItem(NOTIFY_KEY) === "1" && notificationsAllowed();
  } catch {
    return false;
  }
}

/** Called when a reply lands in the chat named `chatName`. */
export function signalReply(chatName: string, message: ChatMessage): void {
  if (windowInFront()) return;
  getHostInvoke()?.("request_attention").catch(ignore);
  if (!notificationsOn()) return;
  try {
    const shown = new Notification(chatName, {
      body: notificationBody(message),
      tag: "kelva-reply",
    });
    shown.onclick = () => window.focus();
  } catch {
    // A notification the system refuses is no reason to disturb the chat.
  }
}

/**
 * The user's switch for notifications. Turning it on asks for the permission (once: the answer
 * is remembered by the web view); it stays off when that is refused.
 */
export function useReplyNotifications(): {
  supported: boolean;
  on: boolean;
  toggle: () => void;
} {
  const supported = typeof Notification !== "undefined";
  const [on, setOn] = useState(notificationsOn);
  const remember = useCallback((value: boolean) => {
    setOn(value);
    try {
      window.localStorage.setItem(NOTIFY_KEY, value ? "1" : "0");
    } catch {
      // Only the memory across starts is lost.
    }
  }, []);
  const toggle = useCallback(() => {
    if (on) {
      remember(false);
      return;
    }
    if (notificationsAllowed()) {
      remember(true);
      return;
    }
    Notification.requestPermission()
      .then((answer) => remember(answer === "granted"))
      .catch(() => remember(false));
  }, [on, remember]);
  return { supported, on, toggle };
}
