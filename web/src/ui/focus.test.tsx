import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { expect, test } from "vitest";
import { ConfirmDialog } from "./ConfirmDialog";

/** Opens a dialog (a second one stacked over it on demand) and notes how each one ended. */
function Owner({ ended }: { ended: string[] }) {
  const [open, setOpen] = useState(0);
  const dialog = (depth: number) => (
    <ConfirmDialog
      title={`Очистить ${depth}?`}
      confirmLabel={`Очистить ${depth}`}
      onConfirm={() => {
        ended.push(`confirm ${depth}`);
        setOpen(depth - 1);
      }}
      onCancel={() => {
        ended.push(`cancel ${depth}`);
        setOpen(depth - 1);
      }}
    />
  );
  return (
    <>
      <button type="button" onClick={() => setOpen(1)}>
        Открыть
      </button>
      <button type="button" onClick={() => setOpen(2)}>
        Ещё
      </button>
      {open >= 1 && dialog(1)}
      {open >= 2 && dialog(2)}
    </>
  );
}

test("a dialog takes focus, keeps Tab inside and gives focus back when it closes", async () => {
  const ended: string[] = [];
  render(<Owner ended={ended} />);
  const opener = screen.getByRole("button", { name: "Открыть" });
  await userEvent.click(opener);
  const cancel = screen.getByRole("button", { name: "Отмена" });
  const confirm = screen.getByRole("button", { name: "Очистить 1" });
  expect(document.activeElement).toBe(cancel);

  await userEvent.tab();
  expect(document.activeElement).toBe(confirm);
  // Past the last control Tab comes round to the first, and back again with Shift+Tab.
  await userEvent.tab();
  expect(document.activeElement).toBe(cancel);
  await userEvent.tab({ shift: true });
  expect(document.activeElement).toBe(confirm);

  await userEvent.keyboard("{Enter}");
  expect(screen.queryByRole("dialog")).toBeNull();
  expect(ended).toEqual(["confirm 1"]);
  expect(document.activeElement).toBe(opener);
});

test("Escape cancels the topmost dialog only, even with focus on its confirm button", async () => {
  const ended: string[] = [];
  render(<Owner ended={ended} />);
  await userEvent.click(screen.getByRole("button", { name: "Ещё" }));
  expect(screen.getAllByRole("dialog")).toHaveLength(2);
  screen.getByRole("button", { name: "Очистить 2" }).focus();

  await userEvent.keyboard("{Escape}");
  expect(ended).toEqual(["cancel 2"]);
  expect(screen.getAllByRole("dialog")).toHaveLength(1);
  await userEvent.keyboard("{Escape}");
  expect(ended).toEqual(["cancel 2", "cancel 1"]);
  expect(screen.queryByRole("dialog")).toBeNull();
  // With no layer open Escape reaches nothing.
  await userEvent.keyboard("{Escape}");
  expect(ended).toEqual(["cancel 2", "cancel 1"]);
});
