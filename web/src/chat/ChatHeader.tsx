import { type KeyboardEvent, useEffect, useRef, useState } from "react";
import type { OnecProfile } from "../api";
import { Avatar, Check, ICON_STROKE, Printer, Search, Settings, Trash2 } from "../ui";
import type { ChatEntry } from "./roster";

export interface ChatHeaderProps {
  chat: ChatEntry;
  baseName: string;
  typing: boolean;
  /** Whether the backend answered the workspace's last health question (true until asked). */
  online?: boolean;
  profiles: OnecProfile[];
  activeProfileId: string;
  onActivateProfile?: (profileId: string) => void;
  /** Opens the agent settings dialog; without it the gear is not shown. */
  onOpenSettings?: () => void;
  onClearHistory: () => void;
  /** Opens the find bar; without it the search icon is not shown. */
  onFind?: () => void;
  /** Prints the whole conversation; without it the printer icon is not shown. */
  onPrint?: () => void;
}

const CAPTION = "text-[10px] font-semibold uppercase tracking-wider text-text-tertiary";

export function ChatHeader({
  chat,
  baseName,
  typing,
  online = true,
  profiles,
  activeProfileId,
  onActivateProfile,
  onOpenSettings,
  onClearHistory,
  onFind,
  onPrint,
}: ChatHeaderProps) {
  // Closed only by choosing a row or by the chip again; the header is rebuilt on every switch.
  const [menuOpen, setMenuOpen] = useState(false);
  const chip = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  const choose = (profile: OnecProfile) => {
    setMenuOpen(false);
    chip.current?.focus();
    if (profile.id !== activeProfileId) onActivateProfile?.(profile.id);
  };

  // The open menu takes focus on its checked row; arrows move between rows, Escape goes back.
  useEffect(() => {
    if (!menuOpen) return;
    const rows = menu.current?.querySelectorAll<HTMLElement>("[role=menuitemradio]");
    const checked = menu.current?.querySelector<HTMLElement>("[aria-checked=true]");
    (checked ?? rows?.[0])?.focus();
  }, [menuOpen]);

  const onMenuKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const rows = [...event.currentTarget.querySelectorAll<HTMLElement>("[role=menuitemradio]")];
    const at = rows.indexOf(document.activeElement as HTMLElement);
    const go = (index: number) => rows[(index + rows.length) % rows.length]?.focus();
    const moves: Record<string, () => void> = {
      ArrowDown: () => go(at + 1),
      ArrowUp: () => go(at - 1),
      Home: () => go(0),
      End: () => go(rows.length - 1),
      Escape: () => {
        setMenuOpen(false);
        chip.current?.focus();
      },
    };
    const move = moves[event.key];
    if (!move) return;
    event.preventDefault();
    move();
  };

  return (
    <header className="flex h-16 shrink-0 items-center gap-3 border-b border-divider bg-bg-sidebar px-4">
      <Avatar name={chat.name} size={36} head={chat.head === true} />
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm font-semibold text-text-primary">{chat.name}</div>
        {typing ? (
          <div className="text-xs italic text-text-tertiary">печатает…</div>
        ) : online ? (
          <div className="flex items-center gap-1.5 text-xs text-text-tertiary">
            <span aria-hidden="true" className="size-2 rounded-full bg-accent-green" />
            онлайн
          </div>
        ) : (
          <div className="flex items-center gap-1.5 text-xs text-danger">
            <span aria-hidden="true" className="size-2 rounded-full bg-danger" />
            нет связи с сервисом
          </div>
        )}
      </div>
      <div className="flex shrink-0 items-center gap-2">
        <div className="relative">
          <button
            ref={chip}
            type="button"
            aria-expanded={menuOpen}
            aria-haspopup="menu"
            onClick={() => setMenuOpen((open) => !open)}
            className="flex flex-col items-end rounded-lg bg-bg-card px-3 py-1 transition-colors hover:bg-primary/5"
          >
            <span className={CAPTION}>База 1С</span>
            <span className="text-xs font-medium text-text-primary">{baseName || "—"}</span>
          </button>
          {menuOpen && (
            <div
              ref={menu}
              role="menu"
              aria-label="Базы 1С"
              onKeyDown={onMenuKey}
              className="absolute right-0 top-full z-20 mt-1 w-56 rounded-xl border border-divider bg-bg-sidebar p-1.5 shadow-lg"
            >
              <div className={`px-2 py-1 ${CAPTION}`}>Базы 1С</div>
              {profiles.map((profile) => (
                <button
                  key={profile.id}
                  type="button"
                  role="menuitemradio"
                  tabIndex={-1}
                  aria-checked={profile.id === activeProfileId}
                  onClick={() => choose(profile)}
                  className="flex w-full items-center gap-2 rounded-lg px-2 py-1.5 text-left text-sm text-text-primary transition-colors hover:bg-primary/5"
                >
                  <span className="min-w-0 flex-1 truncate">
                    {profile.name || profile.base_url}
                  </span>
                  {profile.id === activeProfileId && (
                    <Check
                      size={15}
                      strokeWidth={2}
                      aria-hidden="true"
                      className="shrink-0 text-accent-green"
                    />
                  )}
                </button>
              ))}
            </div>
          )}
        </div>
        {onFind && (
          <button
            type="button"
            aria-label="Найти в чате"
            title="Найти в чате (Ctrl+F)"
            onClick={onFind}
            className="rounded-lg p-2 text-text-secondary transition-colors hover:bg-primary/5 hover:text-primary"
          >
            <Search size={18} strokeWidth={ICON_STROKE} aria-hidden="true" />
          </button>
        )}
        {onPrint && (
          <button
            type="button"
            aria-label="Печать"
            title="Печать (Ctrl+P)"
            onClick={onPrint}
            className="rounded-lg p-2 text-text-secondary transition-colors hover:bg-primary/5 hover:text-primary"
          >
            <Printer size={18} strokeWidth={ICON_STROKE} aria-hidden="true" />
          </button>
        )}
        {onOpenSettings && (
          <button
            type="button"
            aria-label="Настройки чата"
            onClick={onOpenSettings}
            className="rounded-lg p-2 text-text-secondary transition-colors hover:bg-primary/5 hover:text-primary"
          >
            <Settings size={18} strokeWidth={ICON_STROKE} aria-hidden="true" />
          </button>
        )}
        <button
          type="button"
          aria-label="Очистить чат"
          onClick={onClearHistory}
          className="rounded-lg p-2 text-text-secondary transition-colors hover:bg-danger/10 hover:text-danger"
        >
          <Trash2 size={18} strokeWidth={ICON_STROKE} aria-hidden="true" />
        </button>
      </div>
    </header>
  );
}
