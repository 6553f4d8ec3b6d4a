import { act, renderHook } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { useTheme } from "./theme";

test.each([
  [null, "light"],
  ["dark", "dark"],
  ["light", "light"],
  ["DARK", "light"],
])("stored %j starts as %s, sets the root attribute and stores it", (stored, expected) => {
  if (stored !== null) localStorage.setItem("kelva_theme", stored);
  const { result } = renderHook(() => useTheme());
  expect(result.current.theme).toBe(expected);
  expect(document.documentElement.getAttribute("data-theme")).toBe(expected);
  expect(localStorage.getItem("kelva_theme")).toBe(expected);
});

test("toggle switches back and forth and stores each value", () => {
  const { result } = renderHook(() => useTheme());
  act(() => result.current.toggle());
  expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
  expect(localStorage.getItem("kelva_theme")).toBe("dark");
  act(() => result.current.toggle());
  expect(result.current.theme).toBe("light");
  expect(localStorage.getItem("kelva_theme")).toBe("light");
});

test("storage that refuses reads and writes still gives a working theme", () => {
  vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
    throw new Error("denied");
  });
  vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
    throw new Error("denied");
  });
  const { result } = renderHook(() => useTheme());
  expect(result.current.theme).toBe("light");
  act(() => result.current.toggle());
  expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
});
