import { act, render, screen } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import { usePrint } from "./usePrint";

function Page() {
  const { printing, print } = usePrint();
  return (
    <>
      <button type="button" onClick={print}>
        Печать
      </button>
      {printing && <div data-testid="paper" />}
    </>
  );
}

afterEach(() => vi.restoreAllMocks());

const frame = () => act(() => new Promise((done) => requestAnimationFrame(() => done(null))));

test("the button draws the paper first, then asks the engine to print; its end takes it away", async () => {
  const print = vi.spyOn(window, "print").mockImplementation(() => {
    // The engine lays the page out from inside this call: the paper must be there by now.
    expect(screen.queryByTestId("paper")).not.toBeNull();
  });
  render(<Page />);
  act(() => screen.getByRole("button").click());
  await frame();
  expect(print).toHaveBeenCalledTimes(1);
  act(() => {
    window.dispatchEvent(new Event("afterprint"));
  });
  expect(screen.queryByTestId("paper")).toBeNull();
});

test("a print the engine starts by itself gets the paper before the event returns", () => {
  const print = vi.spyOn(window, "print").mockImplementation(() => {});
  render(<Page />);
  window.dispatchEvent(new Event("beforeprint"));
  expect(screen.queryByTestId("paper")).not.toBeNull();
  // Already printing: no second dialog.
  expect(print).not.toHaveBeenCalled();
});

test.each([
  [{ ctrlKey: true }, true],
  [{ metaKey: true }, true],
  [{ ctrlKey: true, altKey: true }, false],
  [{}, false],
])("the key P with %j prints: %s", async (modifiers, prints) => {
  const print = vi.spyOn(window, "print").mockImplementation(() => {});
  render(<Page />);
  const key = new KeyboardEvent("keydown", { code: "KeyP", cancelable: true, ...modifiers });
  act(() => {
    window.dispatchEvent(key);
  });
  await frame();
  expect(key.defaultPrevented).toBe(prints);
  expect(print).toHaveBeenCalledTimes(prints ? 1 : 0);
});
