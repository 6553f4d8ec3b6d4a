import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test, vi } from "vitest";
import { Banner } from "./Banner";
import { Button } from "./Button";
import { ConfirmDialog } from "./ConfirmDialog";
import { ErrorBoundary } from "./ErrorBoundary";
import { Field, SelectInput, TextInput } from "./inputs";
import { ScreenHeader } from "./ScreenHeader";
import { Toggle } from "./Toggle";

test("Toggle reports the opposite value and does not move by itself", async () => {
  const onChange = vi.fn();
  render(
    <Toggle checked={false} onChange={onChange} label="Проводить документы" hint="подсказка" />,
  );
  const toggle = screen.getByRole("switch", { name: "Проводить документы" });
  await userEvent.click(toggle);
  expect(onChange).toHaveBeenCalledWith(true);
  expect(toggle.getAttribute("aria-checked")).toBe("false");
  expect(screen.getByText("подсказка")).toBeTruthy();
});

test("SelectInput reports the chosen value, not its label", async () => {
  const onChange = vi.fn();
  render(
    <SelectInput
      aria-label="Провайдер"
      value="a"
      onChange={onChange}
      options={[
        { value: "a", label: "Первый" },
        { value: "b", label: "Второй" },
      ]}
    />,
  );
  await userEvent.selectOptions(screen.getByRole("combobox", { name: "Провайдер" }), "Второй");
  expect(onChange).toHaveBeenCalledWith("b");
});

test("a click on a Field's caption focuses its control, and the input passes attributes through", async () => {
  const onChange = vi.fn();
  render(
    <Field label="Логин" hint="как в 1С">
      <TextInput
        value=""
        onChange={onChange}
        placeholder="login"
        type="password"
        className="extra"
      />
    </Field>,
  );
  await userEvent.click(screen.getByText("Логин"));
  const input = screen.getByPlaceholderText("login");
  expect(document.activeElement).toBe(input);
  expect(input.getAttribute("type")).toBe("password");
  expect(input.className).toMatch(/bg-bg-input.* extra$/);
  fireEvent.change(input, { target: { value: "x" } });
  expect(onChange.mock.calls[0][0].target).toBe(input);
});

describe("Button", () => {
  test("disabled ignores clicks", async () => {
    const onClick = vi.fn();
    render(
      <Button variant="danger" disabled onClick={onClick}>
        Удалить
      </Button>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Удалить" }));
    expect(onClick).not.toHaveBeenCalled();
  });

  test("submits the form around it", async () => {
    const onSubmit = vi.fn((e: { preventDefault(): void }) => e.preventDefault());
    render(
      <form onSubmit={onSubmit}>
        <Button variant="primary">Войти</Button>
      </form>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Войти" }));
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });
});

test.each([
  ["success", "text-accent-green"],
  ["error", "text-danger"],
  ["info", "text-primary"],
  ["something else", "text-primary"],
])("Banner of tone %s is drawn with %s", (tone, colour) => {
  render(<Banner tone={tone} text="Сохранено" />);
  expect(screen.getByText("Сохранено").className.split(" ")).toContain(colour);
});

describe("ConfirmDialog", () => {
  test("without text shows the title and the two buttons only", async () => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(
      <ConfirmDialog
        title="Очистить журнал?"
        confirmLabel="Очистить"
        onConfirm={onConfirm}
        onCancel={onCancel}
      />,
    );
    const dialog = screen.getByRole("dialog", { name: "Очистить журнал?" });
    expect(dialog.textContent).toBe("Очистить журнал?ОтменаОчистить");
    await userEvent.click(screen.getByRole("button", { name: "Отмена" }));
    expect(onCancel).toHaveBeenCalledTimes(1);
    await userEvent.click(screen.getByRole("button", { name: "Очистить" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });

  test("the backdrop does not close it; Escape cancels as «Отмена» does", async () => {
    const onCancel = vi.fn();
    const onConfirm = vi.fn();
    render(
      <ConfirmDialog
        title="Т"
        text="Текст"
        confirmLabel="Да"
        onConfirm={onConfirm}
        onCancel={onCancel}
      />,
    );
    await userEvent.click(screen.getByRole("dialog"));
    expect(onCancel).not.toHaveBeenCalled();
    await userEvent.keyboard("{Escape}");
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onConfirm).not.toHaveBeenCalled();
  });
});

test("ScreenHeader shows a back button only with onBack", async () => {
  const onBack = vi.fn();
  const { rerender } = render(<ScreenHeader title="Журнал" />);
  expect(screen.queryByRole("button")).toBeNull();
  rerender(<ScreenHeader title="Журнал" onBack={onBack} />);
  await userEvent.click(screen.getByRole("button", { name: "Назад" }));
  expect(onBack).toHaveBeenCalledTimes(1);
});

const fragile = { broken: true };
function Fragile() {
  if (fragile.broken) throw new Error("bad data");
  return <p>снова цел</p>;
}

test("ErrorBoundary shows the way back to the chats instead of a fault, then draws afresh", async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  fragile.broken = true;
  const onBack = vi.fn(() => {
    fragile.broken = false;
  });
  render(
    <ErrorBoundary onBack={onBack}>
      <Fragile />
    </ErrorBoundary>,
  );
  expect(screen.getByRole("alert").textContent).toContain("Не удалось показать этот раздел.");
  await userEvent.click(screen.getByRole("button", { name: "Вернуться к чатам" }));
  expect(onBack).toHaveBeenCalledTimes(1);
  expect(screen.getByText("снова цел")).toBeTruthy();
});
