import { type ReactNode, useCallback, useEffect, useRef, useState } from "react";
import { JournalScreen } from "../admin/JournalScreen";
import { SettingsScreen } from "../admin/SettingsScreen";
import { UsersScreen } from "../admin/UsersScreen";
import {
  type AgentRecord,
  type ApiClient,
  type CurrentUser,
  ignore,
  type OnecProfile,
  type OnecProfileList,
  readProfileList,
} from "../api";
import { ChatList } from "../chat/ChatList";
import { ChatView } from "../chat/ChatView";
import { useReplyNotifications } from "../chat/replySign";
import { type ChatEntry, chatsFromAgents, HEAD_CHAT } from "../chat/roster";
import { ErrorBoundary, useTheme } from "../ui";
import { useHealthWatch, useRetryingLoad, useVisibilityRefresh } from "./hooks";
import { NavRail, type Section } from "./NavRail";
import { loadLocalAdmin, saveLocalAdmin } from "./session";
import { markStartup, markStartupAfterPaint } from "./startupMarks";

export interface WorkspaceProps {
  client: ApiClient;
  user?: CurrentUser | null;
  onLogout?: () => void;
  /** The first questions, already asked of this client (see startFirstLoads). */
  first?: FirstLoads;
}

/** The questions the workspace's first screen waits for, with their answers on the way. */
export interface FirstLoads {
  client: ApiClient;
  agents: Promise<AgentRecord[]>;
  profiles: Promise<OnecProfileList>;
  /** The answers that are in already, so that the first drawing shows them. */
  arrived?: { agents?: AgentRecord[]; profiles?: OnecProfileList };
}

/**
 * Asks the first screen's questions of `client` at once. The start-up calls this as soon as the
 * client is known, so the answers travel while the workspace is drawn for the first time (its
 * first layout is slow) rather than after it.
 */
export function startFirstLoads(client: ApiClient): FirstLoads {
  const first: FirstLoads = {
    client,
    agents: client.getAgents(),
    profiles: client.getOnecProfiles(),
    arrived: {},
  };
  // A failure is seen, and retried, by the workspace's own load.
  first.agents.then((agents) => {
    if (first.arrived) first.arrived.agents = agents;
  }, ignore);
  first.profiles.then((profiles) => {
    if (first.arrived) first.arrived.profiles = profiles;
  }, ignore);
  return first;
}

/** The answer already on its way for the first call; a fresh question for every later one. */
function useFirstAnswer<T>(first: Promise<T> | undefined, ask: () => Promise<T>) {
  const pending = useRef(first);
  return useCallback(() => {
    const answer = pending.current ?? ask();
    pending.current = undefined;
    return answer;
  }, [ask]);
}

export function Workspace({ client, user, onLogout, first }: WorkspaceProps) {
  const { theme, toggle: toggleTheme } = useTheme();
  const notify = useReplyNotifications();
  const own = first?.client === client ? first : undefined;
  // Answers in before the first drawing are drawn at once: the chat list in one go, and the chat
  // pane opened once, on the active base.
  const [chats, setChats] = useState<ChatEntry[]>(() =>
    own?.arrived?.agents ? chatsFromAgents(own.arrived.agents) : [HEAD_CHAT],
  );
  const [activeChat, setActiveChat] = useState<ChatEntry>(HEAD_CHAT);
  const [arrivedProfiles] = useState(() =>
    own?.arrived?.profiles ? readProfileList(own.arrived.profiles) : undefined,
  );
  const [profiles, setProfiles] = useState<OnecProfile[]>(arrivedProfiles?.profiles ?? []);
  const [activeProfileId, setActiveProfileId] = useState(arrivedProfiles?.active_profile_id ?? "");
  const [section, setSection] = useState<Section>("chats");
  const [localAdmin, setLocalAdmin] = useState(loadLocalAdmin);
  const health = useHealthWatch(
    useCallback(() => client.health(), [client]),
    useCallback((listener: () => void) => client.onNetworkError(listener), [client]),
  );

  // Answers that arrive after the workspace has gone change nothing.
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const getAgents = useFirstAnswer(
    own?.agents,
    useCallback(() => client.getAgents(), [client]),
  );
  const getProfiles = useFirstAnswer(
    own?.profiles,
    useCallback(() => client.getOnecProfiles(), [client]),
  );

  const loadAgents = useCallback(async () => {
    const agents = await getAgents();
    markStartup("agents");
    if (alive.current) setChats(chatsFromAgents(agents));
  }, [getAgents]);

  // The chat list with the agents' chats on screen ends the start-up.
  useEffect(() => {
    if (chats.length > 1) markStartupAfterPaint("chats");
  }, [chats]);

  const loadProfiles = useCallback(async () => {
    const answer = readProfileList(await getProfiles());
    if (!alive.current) return;
    setProfiles(answer.profiles);
    setActiveProfileId(answer.active_profile_id);
  }, [getProfiles]);

  useRetryingLoad(loadAgents);
  useRetryingLoad(loadProfiles);

  useVisibilityRefresh(
    useCallback(() => {
      if (chats.length <= 1) loadAgents().catch(ignore);
      if (profiles.length === 0) loadProfiles().catch(ignore);
    }, [chats.length, profiles.length, loadAgents, loadProfiles]),
  );

  const activateProfile = useCallback(
    async (profileId: string) => {
      await client.activateOnecProfile(profileId).catch(ignore);
      if (!alive.current) return;
      setActiveProfileId(profileId);
      await loadProfiles().catch(ignore);
    },
    [client, loadProfiles],
  );

  const toggleAdmin = () => {
    const next = !localAdmin;
    setLocalAdmin(next);
    saveLocalAdmin(next);
    if (!next && section === "users") setSection("chats");
  };

  const activeProfile = profiles.find((p) => p.id === activeProfileId);
  const isAdmin = user ? user.role === "admin" : localAdmin;
  const canPost = user ? user.can_post === true : true;
  const canAdminister = user ? isAdmin : true;
  const back = () => setSection("chats");

  let content: ReactNode;
  if (section === "settings" && canAdminister) {
    content = (
      <SettingsScreen
        client={client}
        onBack={back}
        onProfilesChanged={() => {
          loadProfiles().catch(ignore);
        }}
      />
    );
  } else if (section === "journal" && canAdminister) {
    content = <JournalScreen client={client} onBack={back} />;
  } else if (section === "users" && isAdmin) {
    content = <UsersScreen client={client} chats={chats} onBack={back} />;
  } else {
    content = (
      <>
        <ChatList chats={chats} activeId={activeChat.id} onSelect={setActiveChat} />
        <ErrorBoundary
          key={`${activeProfileId}:${activeChat.id}`}
          onBack={() => setActiveChat(HEAD_CHAT)}
        >
          <ChatView
            // A new conversation (another chat or another 1С base) starts a fresh pane.
            client={client}
            chat={activeChat}
            profileId={activeProfileId}
            activeProfileId={activeProfileId}
            baseName={activeProfile?.name ?? ""}
            profiles={profiles}
            legacy={activeProfile?.legacy === true}
            onActivateProfile={activateProfile}
            canPost={canPost}
            canOpenSettings={canAdminister}
            online={health !== "down"}
          />
        </ErrorBoundary>
      </>
    );
  }

  return (
    <div className="flex h-full overflow-hidden">
      <NavRail
        active={section}
        onSelect={setSection}
        theme={theme}
        onToggleTheme={toggleTheme}
        health={health}
        admin={isAdmin}
        onToggleAdmin={user ? undefined : toggleAdmin}
        showAdminNav={canAdminister}
        userName={user?.name}
        onLogout={onLogout}
        notifications={notify.on}
        onToggleNotifications={notify.supported ? notify.toggle : undefined}
      />
      {/* A fault in one section leaves the rail, and so every other section, usable. */}
      <main className="flex h-full min-w-0 flex-1">
        <ErrorBoundary key={section} onBack={back}>
          {content}
        </ErrorBoundary>
      </main>
    </div>
  );
}
