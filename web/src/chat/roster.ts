// The chat roster: the workspace builds it from the agents, the chat section reads it, and the
// users screen is handed it to offer chats.
import type { AgentRecord } from "../api";

export interface ChatEntry {
  id: string;
  name: string;
  description: string;
  /** The agent that answers in this chat; empty for the head assistant. */
  agentId: string;
  head?: boolean;
}

export const HEAD_CHAT: ChatEntry = {
  id: "__head__",
  name: "Kelva AI",
  description: "Головной ассистент — направит запрос нужному разделу",
  agentId: "",
  head: true,
};

/** The head assistant first, then one chat per enabled agent in the backend's order. */
export function chatsFromAgents(agents: AgentRecord[]): ChatEntry[] {
  return [
    HEAD_CHAT,
    ...agents
      .filter((a) => a.enabled === true)
      .map((a) => ({ id: a.id, name: a.name, description: a.description, agentId: a.id })),
  ];
}
