import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { ConfirmationCard, confirmQuestion, NO_POST_RIGHT_TEXT } from "./ConfirmationCard";

describe("confirmQuestion", () => {
  test.each([
    [
      { count_word: "3 документа", count: 3, amount: "45 000,00", currency: "руб." },
      "Провести 3 документа на сумму 45 000,00 руб.?",
    ],
    [{ count: 3, amount: "1,00", currency: "₽" }, "Провести 3 на сумму 1,00 ₽?"],
    [{ count: 0 }, "Провести 0 на сумму  ?"],
    [{}, "Провести  на сумму  ?"],
    [{ question: "Провести платёжку?", count: 9 }, "Провести платёжку?"],
  ])("%j → %j", (fields, question) => {
    expect(confirmQuestion({ type: "confirmation_request", ...fields })).toBe(question);
  });
});

describe("ConfirmationCard", () => {
  const block = { type: "confirmation_request", title: "Проводка", text: "Банк: Сбер" };

  test("active: both decisions reach the owner", () => {
    const onDecision = vi.fn();
    render(<ConfirmationCard block={block} active onDecision={onDecision} />);
    expect(screen.getByText("Проводка")).toBeTruthy();
    expect(screen.getByText("Банк: Сбер")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Провести" }));
    fireEvent.click(screen.getByRole("button", { name: "Отмена" }));
    expect(onDecision.mock.calls).toEqual([[true], [false]]);
  });

  test("without the posting right only refusing is possible", () => {
    const onDecision = vi.fn();
    render(<ConfirmationCard block={block} active canPost={false} onDecision={onDecision} />);
    const post = screen.getByRole("button", { name: "Провести" }) as HTMLButtonElement;
    expect(post.disabled).toBe(true);
    expect(post.title).toBe(NO_POST_RIGHT_TEXT);
    fireEvent.click(post);
    fireEvent.click(screen.getByRole("button", { name: "Отмена" }));
    expect(onDecision.mock.calls).toEqual([[false]]);
  });

  test("inactive: no buttons, the default caption, and «Обработано»", () => {
    render(
      <ConfirmationCard
        block={{ type: "confirmation_request" }}
        active={false}
        onDecision={vi.fn()}
      />,
    );
    expect(screen.queryAllByRole("button")).toHaveLength(0);
    expect(screen.getByText("Требуется подтверждение")).toBeTruthy();
    expect(screen.getByText("Обработано")).toBeTruthy();
  });
});
