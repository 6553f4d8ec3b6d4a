import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { EntityCard, OperationsTable, ReplyBlocks } from "./ReplyBlocks";
import { ReplyText } from "./ReplyText";
import { SuggestionChips } from "./SuggestionChips";

const row = {
  date: "01.03.2024",
  name: "ООО Ромашка",
  purpose: "Оплата по счёту 15",
  amount: "12 500,00",
  status: "Проведён",
  status_tone: "success",
};

const cellsOf = (tr: HTMLElement) =>
  within(tr)
    .getAllByRole("cell")
    .map((c) => c.textContent);

describe("OperationsTable", () => {
  test("five fixed cells per row whatever the header says, and a footer under the last two", () => {
    const { container } = render(
      <OperationsTable
        columns={["A", "B", "C"]}
        rows={[row, { ...row, name: "ИП Петров", status_tone: "warning" }]}
        total={{ count: 2, amount: "25 000,00", currency: "руб." }}
      />,
    );
    expect(screen.getAllByRole("columnheader").map((h) => h.textContent)).toEqual(["A", "B", "C"]);
    const [first, second] = container.querySelectorAll("tbody tr");
    expect(cellsOf(first as HTMLElement)).toEqual([
      "01.03.2024",
      "ООО Ромашка",
      "Оплата по счёту 15",
      "12 500,00",
      "Проведён",
    ]);
    expect(second.className).toContain("bg-bg-card/40");
    expect(first.className).not.toContain("bg-bg-card/40");
    expect(second.querySelectorAll("td")[4].className).toContain("text-warn");

    const footer = container.querySelectorAll("tfoot td");
    expect([...footer].map((c) => [c.textContent, c.getAttribute("colspan")])).toEqual([
      ["Итого · 2", "1"],
      ["25 000,00 руб.", "2"],
    ]);
  });

  test.each([
    [{}, "Итого "],
    [{ count: 0 }, "Итого "],
    [{ count: 7 }, "Итого · 7"],
    [{ label: "Всего", count: "12" }, "Всего · 12"],
  ])("footer label of %j is %j, spanning three default columns", (total, label) => {
    const { container } = render(<OperationsTable total={total} />);
    const first = container.querySelector("tfoot td");
    expect(first?.textContent).toBe(label);
    expect(first?.getAttribute("colspan")).toBe("3");
  });

  test("without columns and rows: the default header alone, no footer", () => {
    const { container } = render(<OperationsTable />);
    expect(screen.getAllByRole("columnheader").map((h) => h.textContent)).toEqual([
      "Дата",
      "Контрагент",
      "Назначение",
      "Сумма",
      "Статус",
    ]);
    expect(container.querySelectorAll("tbody tr, tfoot")).toHaveLength(0);
  });

  test("an unknown status tone is drawn in the secondary colour", () => {
    const { container } = render(<OperationsTable rows={[{ ...row, status_tone: "odd" }]} />);
    expect(container.querySelectorAll("td")[4].className).toContain("text-text-secondary");
  });
});

describe("EntityCard links", () => {
  test.each([
    ["https://1c.example/doc/15", "https://1c.example/doc/15"],
    ["http://10.0.0.5/base", "http://10.0.0.5/base"],
  ])("%s opens in a new window without opener or referrer", (navRef, href) => {
    render(<EntityCard name="Счёт 15" nav_ref={navRef} />);
    const link = screen.getByRole("link", { name: "Открыть в 1С →" });
    expect(link.getAttribute("href")).toBe(href);
    expect(link.getAttribute("target")).toBe("_blank");
    expect(link.getAttribute("rel")).toBe("noopener noreferrer");
  });

  test.each([
    "javascript:alert(1)",
    "data:text/html,<script>alert(1)</script>",
    "e1cib/data/Документ.СчетНаОплату?ref=8f2b",
    " https://leading.space",
    "HTTPS://upper.case",
  ])("%s is shown as inert text", (navRef) => {
    const { container } = render(<EntityCard name="Счёт 15" nav_ref={navRef} />);
    expect(screen.getByText("Открыть в 1С →").closest("a")).toBeNull();
    expect(container.querySelector("[href]")).toBeNull();
  });

  test.each([undefined, ""])("nav_ref %j shows no link text", (navRef) => {
    render(<EntityCard name="Счёт 15" nav_ref={navRef} />);
    expect(screen.queryByText("Открыть в 1С →")).toBeNull();
  });
});

describe("backend text is never markup", () => {
  test("tags in texts, names and cells stay characters", () => {
    const evil = '<img src=x onerror="window.__owned=1"><b>жирный</b>';
    const { container } = render(
      <>
        <ReplyText text={`${evil}\n\`\`\`html\n${evil}\n\`\`\``} />
        <ReplyBlocks
          blocks={[
            { type: "status_banner", tone: "error", text: evil },
            { type: "entity_card", name: evil, title: evil, subtitle: evil },
            { type: "operations_table", columns: [evil], rows: [{ ...row, name: evil }] },
            { type: "code", text: evil },
          ]}
        />
      </>,
    );
    expect(container.querySelector("img, b")).toBeNull();
    expect(screen.getAllByText(evil, { exact: false }).length).toBeGreaterThanOrEqual(6);
  });

  test("unknown and malformed blocks draw nothing and leave the others", () => {
    const { container } = render(
      <ReplyBlocks
        blocks={[
          { type: "chart", data: [1, 2] },
          { type: "status_banner", tone: "nope", text: { nested: true } },
          { type: "code", text: "x = 1" },
          { type: "suggestions", items: ["ещё"] },
          { type: "confirmation_request" },
        ]}
      />,
    );
    const parts = container.firstElementChild?.children ?? [];
    expect(parts).toHaveLength(2);
    expect(parts[0].className).toContain("bg-info-bg");
    expect(parts[1].textContent).toBe("x = 1");
  });
});

test("a suggestion that is not text gets no chip, so no chip sends an empty message", () => {
  const onPick = vi.fn();
  render(<SuggestionChips items={[{ text: "объект" }, null, "  ", 5, "ещё"]} onPick={onPick} />);
  const chips = screen.getAllByRole("button");
  expect(chips.map((c) => c.textContent)).toEqual(["5", "ещё"]);
  for (const chip of chips) fireEvent.click(chip);
  expect(onPick.mock.calls).toEqual([["5"], ["ещё"]]);
});
