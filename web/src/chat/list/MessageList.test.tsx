import { act, render, screen } from "@testing-library/react";
import { createRef, type RefObject } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { type DayStarts, groupByDay } from "../dates";
import type { ChatMessage } from "../types";
import { MessageList, type MessageListHandle } from "./MessageList";

const message = (n: number): ChatMessage => ({
  role: n % 2 ? "assistant" : "user",
  text: `сообщение ${n}.`,
  time: "10:00",
  onec: false,
  fromHistory: true,
});

interface PaneProps {
  messages: ChatMessage[];
  days: DayStarts;
  area: RefObject<HTMLDivElement | null>;
  list: RefObject<MessageListHandle | null>;
}

function Pane({ messages, days, area, list }: PaneProps) {
  return (
    <div ref={area}>
      <MessageList
        ref={list}
        messages={messages}
        days={days}
        lastReply={-1}
        chatName="Kelva AI"
        canPost
        onPick={vi.fn()}
        onDecision={vi.fn()}
        area={area}
      />
    </div>
  );
}

function mountList(count: number) {
  const messages = Array.from({ length: count }, (_, i) => message(i));
  // A new day every 40 messages, so separators fall inside runs too.
  const moments = messages.map((_, i) => new Date(2024, 2, 1 + Math.floor(i / 40), 10));
  const days = groupByDay(moments, new Date(2025, 0, 1));
  const list = createRef<MessageListHandle>();
  render(<Pane messages={messages} days={days} area={createRef<HTMLDivElement>()} list={list} />);
  return { list };
}

const drawnIndexes = () =>
  screen.queryAllByTestId("message").map((m) => Number((m as HTMLElement).dataset.messageIndex));

afterEach(() => {
  delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
});

// Drawing runs of messages in jsdom is slow on a busy machine; the waits are generous.
describe("revealMessage", { timeout: 30_000 }, () => {
  test("draws a message that stands in and scrolls exactly that message into view", () => {
    const scrolled: string[] = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this.textContent ?? "");
    };
    const { list } = mountList(120);
    expect(drawnIndexes()).not.toContain(3);
    expect(drawnIndexes()).toContain(119);

    // An old one, a middle one past a day separator, and the newest: each comes into view.
    for (const index of [3, 41, 119]) {
      act(() => list.current?.revealMessage(index));
      expect(drawnIndexes()).toContain(index);
      expect(scrolled.at(-1)).toContain(`сообщение ${index}.`);
    }
    // The newest runs stay drawn whatever is revealed.
    expect(drawnIndexes()).toContain(119);
    // Asking again for the same message scrolls to it again.
    act(() => list.current?.revealMessage(119));
    expect(scrolled.filter((t) => t.includes("сообщение 119.")).length).toBe(2);
  });

  test("an index outside the conversation changes nothing", () => {
    const { list } = mountList(60);
    const before = drawnIndexes();
    act(() => list.current?.revealMessage(60));
    act(() => list.current?.revealMessage(-1));
    expect(drawnIndexes()).toEqual(before);
  });
});
