import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test, vi } from "vitest";
import { Composer, type ComposerProps } from "./Composer";

function setup(props: Partial<ComposerProps> = {}) {
  const handlers = { onSend: vi.fn(), onAttach: vi.fn(), onRemoveStaged: vi.fn() };
  render(<Composer disabled={false} staged={[]} {...handlers} {...props} />);
  const field = screen.getByPlaceholderText("Напишите сообщение…") as HTMLTextAreaElement;
  const send = screen.getByRole("button", { name: "Отправить" }) as HTMLButtonElement;
  return { ...handlers, field, send, user: userEvent.setup() };
}

describe("Composer", () => {
  test("Enter sends the trimmed text and empties the field; Shift+Enter breaks the line", async () => {
    const { field, onSend, user } = setup();
    await user.type(field, "  строка 1{Shift>}{Enter}{/Shift}строка 2  ");
    expect(field.value).toBe("  строка 1\nстрока 2  ");
    expect(onSend).not.toHaveBeenCalled();
    await user.keyboard("{Enter}");
    expect(onSend).toHaveBeenCalledWith("строка 1\nстрока 2");
    expect(field.value).toBe("");
  });

  test("Ctrl+Enter also sends; the button sends too", async () => {
    const { field, send, onSend, user } = setup();
    await user.type(field, "раз{Control>}{Enter}{/Control}");
    await user.type(field, "два");
    await user.click(send);
    expect(onSend.mock.calls).toEqual([["раз"], ["два"]]);
  });

  test("Enter while an input method is composing confirms the word, not the message", () => {
    const { field, onSend } = setup();
    fireEvent.change(field, { target: { value: "привет" } });
    fireEvent.keyDown(field, { key: "Enter", isComposing: true });
    expect(onSend).not.toHaveBeenCalled();
    expect(field.value).toBe("привет");
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onSend).toHaveBeenCalledWith("привет");
  });

  test("white space alone keeps the button disabled and Enter does nothing", async () => {
    const { field, send, onSend, user } = setup();
    await user.type(field, "   {Shift>}{Enter}{/Shift}  ");
    expect(send.disabled).toBe(true);
    await user.keyboard("{Enter}");
    expect(onSend).not.toHaveBeenCalled();
  });

  test("while busy the text cannot be sent, but files can be attached and removed", async () => {
    const file = new File(["x"], "a.csv");
    const { field, send, onSend, onAttach, onRemoveStaged } = setup({
      disabled: true,
      staged: [{ file_id: "f1", filename: "a.csv", size: 1 }],
    });
    expect(field.disabled).toBe(true);
    expect(send.disabled).toBe(true);
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onSend).not.toHaveBeenCalled();

    const attach = screen.getByRole("button", { name: "Прикрепить файл" }) as HTMLButtonElement;
    expect(attach.disabled).toBe(false);
    const picker = screen.getByTestId("file-picker") as HTMLInputElement;
    fireEvent.change(picker, { target: { files: [file] } });
    expect(onAttach).toHaveBeenCalledWith(file);
    expect(picker.value).toBe("");

    fireEvent.click(screen.getByRole("button", { name: "Убрать файл" }));
    expect(onRemoveStaged).toHaveBeenCalledWith("f1");
  });

  test("uploads: a running one holds the send and can be cancelled, a failed one says why", async () => {
    const cancel = vi.fn();
    const onDismissUpload = vi.fn();
    const running = { key: 1, filename: "a.csv", size: 2048, sent: 1024, error: "", cancel };
    const failed = {
      key: 2,
      filename: "b.csv",
      size: 9,
      sent: 0,
      error: "Файл слишком большой",
      cancel,
    };
    const { field, send, onSend, user } = setup({ uploads: [running, failed], onDismissUpload });
    expect(screen.getByRole("progressbar").textContent).toBe("1.0 КБ / 2.0 КБ");
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("50");
    expect(screen.getByText("Отправка подождёт, пока загрузятся файлы")).toBeTruthy();
    await user.type(field, "текст{Enter}");
    expect(onSend).not.toHaveBeenCalled();
    expect(send.disabled).toBe(true);

    await user.click(screen.getByRole("button", { name: "Отменить загрузку" }));
    expect(cancel).toHaveBeenCalledTimes(1);
    expect(screen.getByText("Файл слишком большой")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Убрать" }));
    expect(onDismissUpload).toHaveBeenCalledWith(2);
  });

  test("only a failed upload left: the text can be sent", async () => {
    const failed = { key: 2, filename: "b.csv", size: 9, sent: 0, error: "нет", cancel: vi.fn() };
    const { field, onSend, user } = setup({ uploads: [failed] });
    await user.type(field, "текст{Enter}");
    expect(onSend).toHaveBeenCalledWith("текст");
  });
});
