import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test, vi } from "vitest";
import type { OnecProfile } from "../api";
import { ChatHeader, type ChatHeaderProps } from "./ChatHeader";
import { HEAD_CHAT } from "./roster";

const profile = (id: string, name: string): OnecProfile => ({
  id,
  name,
  base_url: `http://1c.local/${id}`,
  login: "",
  password_set: false,
  verify_ssl: true,
  timeout: 30,
  legacy: false,
});

function setup(props: Partial<ChatHeaderProps> = {}) {
  const onActivateProfile = vi.fn();
  const onClearHistory = vi.fn();
  render(
    <ChatHeader
      chat={HEAD_CHAT}
      baseName=""
      typing={false}
      profiles={[profile("main", "Основная"), profile("nameless", "")]}
      activeProfileId="main"
      onActivateProfile={onActivateProfile}
      onClearHistory={onClearHistory}
      {...props}
    />,
  );
  const chip = () => screen.getByRole("button", { name: /База 1С/ });
  return { onActivateProfile, onClearHistory, chip };
}

describe("ChatHeader", () => {
  test("the base menu lists the profiles, marks the active one and switches to another", () => {
    const { chip, onActivateProfile } = setup({ baseName: "Основная" });
    expect(chip().textContent).toContain("Основная");
    fireEvent.click(chip());
    const rows = screen.getAllByRole("menuitemradio");
    expect(rows.map((r) => [r.textContent, r.getAttribute("aria-checked")])).toEqual([
      ["Основная", "true"],
      ["http://1c.local/nameless", "false"],
    ]);
    fireEvent.click(rows[1]);
    expect(onActivateProfile).toHaveBeenCalledWith("nameless");
    expect(screen.queryByRole("menu")).toBeNull();
  });

  test("by keyboard: the menu takes focus on the active base, arrows move, Escape goes back", async () => {
    const { chip, onActivateProfile } = setup({
      profiles: [profile("a", "Первая"), profile("main", "Основная"), profile("c", "Третья")],
    });
    chip().focus();
    await userEvent.keyboard("{Enter}");
    const rows = screen.getAllByRole("menuitemradio");
    expect(document.activeElement).toBe(rows[1]);
    await userEvent.keyboard("{ArrowDown}");
    expect(document.activeElement).toBe(rows[2]);
    await userEvent.keyboard("{ArrowDown}");
    expect(document.activeElement).toBe(rows[0]);
    await userEvent.keyboard("{ArrowUp}{End}");
    expect(document.activeElement).toBe(rows[2]);
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(chip());

    await userEvent.keyboard("{Enter}");
    await userEvent.keyboard("{Home}{Enter}");
    expect(onActivateProfile).toHaveBeenCalledWith("a");
    expect(document.activeElement).toBe(chip());
  });

  test("choosing the active base closes the menu and asks nothing", () => {
    const { chip, onActivateProfile } = setup();
    fireEvent.click(chip());
    fireEvent.click(screen.getAllByRole("menuitemradio")[0]);
    expect(onActivateProfile).not.toHaveBeenCalled();
    expect(screen.queryByRole("menu")).toBeNull();
  });

  test("no base: the chip shows a dash and the menu only its caption", () => {
    const { chip } = setup({ profiles: [], activeProfileId: "" });
    expect(chip().textContent).toBe("База 1С—");
    fireEvent.click(chip());
    expect(screen.getByRole("menu").textContent).toBe("Базы 1С");
    fireEvent.click(chip());
    expect(screen.queryByRole("menu")).toBeNull();
  });

  test("status line, gear only with its action, trash always", () => {
    const onOpenSettings = vi.fn();
    const { onClearHistory } = setup({ typing: true, onOpenSettings });
    expect(screen.getByText("печатает…")).toBeTruthy();
    expect(screen.queryByText("онлайн")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Настройки чата" }));
    fireEvent.click(screen.getByRole("button", { name: "Очистить чат" }));
    expect(onOpenSettings).toHaveBeenCalledOnce();
    expect(onClearHistory).toHaveBeenCalledOnce();
  });

  test.each([
    [false, "нет связи с сервисом", "онлайн"],
    [true, "онлайн", "нет связи с сервисом"],
  ])("with the backend answering %s the status line reads %s", (online, shown, absent) => {
    setup({ online });
    expect(screen.getByText(shown)).toBeTruthy();
    expect(screen.queryByText(absent)).toBeNull();
  });

  test("without the settings action there is no gear", () => {
    setup();
    expect(screen.getByText("онлайн")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Настройки чата" })).toBeNull();
    expect(screen.getByRole("button", { name: "Очистить чат" })).toBeTruthy();
  });
});
