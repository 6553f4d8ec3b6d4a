import type { ComponentType } from "react";
import {
  Bell,
  BellOff,
  ICON_STROKE,
  LogOut,
  MessageSquare,
  Moon,
  ScrollText,
  Settings,
  Shield,
  Sun,
  type Theme,
  User,
  Users,
} from "../ui";
import type { Health } from "./hooks";

export type Section = "chats" | "settings" | "journal" | "users";

export interface NavRailProps {
  active: Section;
  onSelect: (section: Section) => void;
  theme: Theme;
  onToggleTheme: () => void;
  health: Health;
  admin: boolean;
  onToggleAdmin?: () => void;
  showAdminNav?: boolean;
  userName?: string;
  onLogout?: () => void;
  /** Notifications of replies that land while the window is behind others, switched on. */
  notifications?: boolean;
  /** Given where the page can show notifications. */
  onToggleNotifications?: () => void;
}

const HEALTH: Record<Health, { color: string; label: string }> = {
  ok: { color: "var(--accent-green)", label: "Backend на связи" },
  down: { color: "var(--danger)", label: "Backend недоступен" },
  checking: { color: "var(--text-tertiary)", label: "Проверка…" },
};

export function healthColor(health: Health): string {
  return HEALTH[health].color;
}

interface RailItem {
  key: Section;
  label: string;
  icon: ComponentType<{ size?: number; strokeWidth?: number }>;
  shown: boolean;
}

export const NOTIFICATIONS_LABEL = "Уведомления об ответах";

const ITEM = "flex size-10 items-center justify-center rounded-lg transition-colors";
const ACTIVE = "bg-primary/10 text-primary";
const IDLE = "text-text-secondary hover:bg-primary/5";

export function NavRail({
  active,
  onSelect,
  theme,
  onToggleTheme,
  health,
  admin,
  onToggleAdmin,
  showAdminNav = true,
  userName,
  onLogout,
  notifications = false,
  onToggleNotifications,
}: NavRailProps) {
  const items: RailItem[] = [
    { key: "chats", label: "Чаты", icon: MessageSquare, shown: true },
    { key: "journal", label: "Журнал", icon: ScrollText, shown: showAdminNav },
    { key: "settings", label: "Настройки", icon: Settings, shown: showAdminNav },
    { key: "users", label: "Пользователи", icon: Users, shown: admin },
  ];
  const roleLabel = admin ? "Роль: Админ" : "Роль: Пользователь";
  const logoutTitle = userName ? `Выйти (${userName})` : "Выйти";

  return (
    <nav
      aria-label="Разделы"
      className="flex h-full w-16 shrink-0 flex-col items-center gap-1.5 border-r border-divider bg-bg-sidebar py-3"
    >
      <div className="mb-0.5 flex size-9 shrink-0 items-center justify-center rounded-lg bg-primary text-sm font-bold text-white">
        K
      </div>
      {items
        .filter((item) => item.shown)
        .map(({ key, label, icon: Icon }) => (
          <button
            key={key}
            type="button"
            title={label}
            aria-label={label}
            aria-current={key === active ? "page" : undefined}
            onClick={() => onSelect(key)}
            className={`${ITEM} ${key === active ? ACTIVE : IDLE}`}
          >
            <Icon size={20} strokeWidth={ICON_STROKE} />
          </button>
        ))}
      <div className="mt-auto flex flex-col items-center gap-2">
        {onToggleAdmin && (
          <button
            type="button"
            title={roleLabel}
            aria-label={roleLabel}
            onClick={onToggleAdmin}
            className={`${ITEM} ${admin ? ACTIVE : IDLE}`}
          >
            {admin ? (
              <Shield size={18} strokeWidth={ICON_STROKE} />
            ) : (
              <User size={18} strokeWidth={ICON_STROKE} />
            )}
          </button>
        )}
        {onToggleNotifications && (
          <button
            type="button"
            title={NOTIFICATIONS_LABEL}
            aria-label={NOTIFICATIONS_LABEL}
            aria-pressed={notifications}
            onClick={onToggleNotifications}
            className={`${ITEM} ${notifications ? ACTIVE : IDLE}`}
          >
            {notifications ? (
              <Bell size={18} strokeWidth={ICON_STROKE} />
            ) : (
              <BellOff size={18} strokeWidth={ICON_STROKE} />
            )}
          </button>
        )}
        <button
          type="button"
          title="Сменить тему"
          aria-label="Сменить тему"
          onClick={onToggleTheme}
          className={`${ITEM} ${IDLE}`}
        >
          {theme === "light" ? (
            <Moon size={18} strokeWidth={ICON_STROKE} />
          ) : (
            <Sun size={18} strokeWidth={ICON_STROKE} />
          )}
        </button>
        {onLogout && (
          <button
            type="button"
            title={logoutTitle}
            aria-label="Выйти"
            onClick={onLogout}
            className={`${ITEM} text-text-secondary hover:bg-danger/10 hover:text-danger`}
          >
            <LogOut size={18} strokeWidth={ICON_STROKE} />
          </button>
        )}
        <span
          role="img"
          title={HEALTH[health].label}
          aria-label={HEALTH[health].label}
          data-health={health}
          className="size-2.5 rounded-full transition-colors"
          style={{ background: healthColor(health) }}
        />
      </div>
    </nav>
  );
}
