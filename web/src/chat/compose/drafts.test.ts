import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { DRAFTS_KEY, Drafts, MAX_STORED_DRAFT_LENGTH, MAX_STORED_DRAFTS } from "./drafts";

/** What a new page would read. */
function afterReload(conversationId: string): string {
  Drafts.reloadForTests();
  return Drafts.read(conversationId);
}

beforeEach(() => {
  localStorage.clear();
  Drafts.reloadForTests();
});

afterEach(() => vi.restoreAllMocks());

describe("drafts", () => {
  test("each conversation keeps its own, across a reload; blank or cleared ones go", () => {
    Drafts.write("main:__head__", "Покажи платежи");
    Drafts.write("main:bank", "Выписка за март");
    Drafts.write("other:__head__", "Другая база");
    expect(afterReload("main:__head__")).toBe("Покажи платежи");
    expect(Drafts.read("main:bank")).toBe("Выписка за март");
    expect(Drafts.read("other:__head__")).toBe("Другая база");
    expect(Drafts.read("main:nobody")).toBe("");

    Drafts.write("main:bank", "  \n ");
    Drafts.clear("other:__head__");
    expect(afterReload("main:bank")).toBe("");
    expect(Drafts.read("other:__head__")).toBe("");
    expect(JSON.parse(localStorage.getItem(DRAFTS_KEY) ?? "")).toEqual([
      ["main:__head__", "Покажи платежи"],
    ]);
    Drafts.clearAll();
    expect(localStorage.getItem(DRAFTS_KEY)).toBeNull();
  });

  test("storage keeps the most recently edited ones, each cut to its bound; the page keeps all", () => {
    const long = "я".repeat(MAX_STORED_DRAFT_LENGTH + 10);
    Drafts.write("c0", long);
    for (let i = 1; i <= MAX_STORED_DRAFTS; i++) Drafts.write(`c${i}`, `текст ${i}`);
    // Edited again, the first one is the newest.
    Drafts.write("c1", "снова");
    expect(Drafts.read("c0")).toBe(long);

    const stored = JSON.parse(localStorage.getItem(DRAFTS_KEY) ?? "") as [string, string][];
    expect(stored).toHaveLength(MAX_STORED_DRAFTS);
    expect(stored.at(-1)).toEqual(["c1", "снова"]);
    expect(afterReload("c0")).toBe("");
    expect(Drafts.read("c2")).toBe("текст 2");

    Drafts.write("c2", long);
    expect(afterReload("c2")).toBe(long.slice(0, MAX_STORED_DRAFT_LENGTH));
  });

  test.each([
    ["not JSON", "{", ""],
    ["not a list", '{"main:__head__": "текст"}', ""],
    ["damaged entries", '[["a"], ["b", 1], "c", ["main:__head__", "уцелел"]]', "уцелел"],
  ])("a stored entry that is %s loses nothing else", (_, stored, kept) => {
    localStorage.setItem(DRAFTS_KEY, stored);
    Drafts.reloadForTests();
    expect(Drafts.read("a")).toBe("");
    expect(Drafts.read("b")).toBe("");
    expect(Drafts.read("main:__head__")).toBe(kept);
    Drafts.write("x", "новый");
    expect(afterReload("x")).toBe("новый");
  });

  test("storage that refuses keeps the drafts for the page's lifetime", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    Drafts.write("main:__head__", "не потеряется");
    expect(Drafts.read("main:__head__")).toBe("не потеряется");
  });
});
