import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { expect, test } from "vitest";
import { ConfirmDialog } from "./ConfirmDialog";

function Owner() {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Открыть
      </button>
      <button type="button">После</button>
      {open && (
        <ConfirmDialog
          title="Очистить?"
          confirmLabel="Очистить"
          onConfirm={() => setOpen(false)}
          onCancel={() => setOpen(false)}
        />
      )}
    </>
  );
}

test("a dialog takes focus, keeps Tab inside and gives focus back when it closes", async () => {
  render(<Owner />);
  const opener = screen.getByRole("button", { name: "Открыть" });
  await userEvent.click(opener);
  const cancel = screen.getByRole("button", { name: "Отмена" });
  const confirm = screen.getByRole("button", { name: "Очистить" });
  expect(document.activeElement).toBe(cancel);

  await userEvent.tab();
  expect(document.activeElement).toBe(confirm);
  // Past the last control Tab comes round to the first, and back again with Shift+Tab.
  await userEvent.tab();
  expect(document.activeElement).toBe(cancel);
  await userEvent.tab({ shift: true });
  expect(document.activeElement).toBe(confirm);
  // Keys other than its buttons do not close it.
  await userEvent.keyboard("{Escape}");
  expect(screen.getByRole("dialog")).toBeTruthy();

  await userEvent.keyboard("{Enter}");
  expect(screen.queryByRole("dialog")).toBeNull();
  expect(document.activeElement).toBe(opener);
});
