import { describe, expect, test, vi } from "vitest";
import { clearSession, loadSession, saveSession } from "./session";

const user = { name: "Анна", role: "admin", can_post: true, id: "u1", allowed_chats: ["__head__"] };

describe("the stored sign-in", () => {
  test("round-trips the token and the whole user record", () => {
    saveSession("tok", user);
    expect(localStorage.getItem("kelva_session")).toBe("tok");
    expect(loadSession()).toEqual({ token: "tok", user });
  });

  test.each([
    ["nothing stored", {}],
    ["only the token", { kelva_session: "tok" }],
    ["only the user", { kelva_session_user: JSON.stringify(user) }],
    ["an empty token", { kelva_session: "", kelva_session_user: JSON.stringify(user) }],
    ["a user that is not JSON", { kelva_session: "tok", kelva_session_user: "{broken" }],
    ["a user that is not a record", { kelva_session: "tok", kelva_session_user: "null" }],
  ])("%s reads as none and removes nothing", (_name, stored: Record<string, string>) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect(loadSession()).toBeNull();
    for (const [key, value] of Object.entries(stored))
      expect(localStorage.getItem(key)).toBe(value);
  });

  test("clearSession removes both keys and leaves the others", () => {
    saveSession("tok", user);
    for (const key of ["kelva_theme", "kelva_admin", "kelva_token"]) localStorage.setItem(key, "x");
    clearSession();
    expect(localStorage.getItem("kelva_session")).toBeNull();
    expect(localStorage.getItem("kelva_session_user")).toBeNull();
    expect(localStorage.length).toBe(3);
  });

  test("broken storage: nothing throws, nothing is remembered", () => {
    for (const method of ["getItem", "setItem", "removeItem"] as const) {
      vi.spyOn(Storage.prototype, method).mockImplementation(() => {
        throw new Error("SecurityError");
      });
    }
    expect(() => saveSession("tok", user)).not.toThrow();
    expect(loadSession()).toBeNull();
    expect(() => clearSession()).not.toThrow();
  });
});
