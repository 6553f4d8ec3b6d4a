// @vitest-environment node
// The request bodies of the administration saves, compared as the JSON text that goes on the
// wire, so member order and omitted members count.
import { describe, expect, test } from "vitest";
import type { OnecProfile } from "../api";
import { NEW_PROFILE, profileBody } from "./OnecBasesCard";
import { headProviderOf, providersSaveBody, selectedProviderOf, thresholdValue } from "./settings";
import { toggleChatId, userBody } from "./UsersScreen";

describe("providers save", () => {
  const form = {
    provider: "openai",
    headProvider: "inherit",
    headModel: " gpt-head ",
    model: "gpt-4o ",
    key: "",
  };

  test.each([
    [
      "no key typed: the model goes, as typed, and no key",
      "",
      '{"default_provider":"openai","head_agent_provider":"inherit","head_agent_model":" gpt-head ","openai_model":"gpt-4o "}',
    ],
    [
      "a key of blanks alone is not sent",
      "   \t ",
      '{"default_provider":"openai","head_agent_provider":"inherit","head_agent_model":" gpt-head ","openai_model":"gpt-4o "}',
    ],
    [
      "a key is sent trimmed, last",
      "  sk-test-1 ",
      '{"default_provider":"openai","head_agent_provider":"inherit","head_agent_model":" gpt-head ","openai_model":"gpt-4o ","openai_api_key":"sk-test-1"}',
    ],
  ])("%s", (_name, key, expected) => {
    expect(JSON.stringify(providersSaveBody({ ...form, key }))).toBe(expected);
  });

  test("the key and model fields follow the selected provider", () => {
    expect(
      providersSaveBody({ ...form, provider: "openrouter", headProvider: "anthropic", key: "k" }),
    ).toEqual({
      default_provider: "openrouter",
      head_agent_provider: "anthropic",
      head_agent_model: " gpt-head ",
      openrouter_model: "gpt-4o ",
      openrouter_api_key: "k",
    });
  });
});

test.each([
  [{}, "gemini", "inherit"],
  [{ default_provider: "", head_agent_provider: "" }, "gemini", "inherit"],
  [{ default_provider: "anthropic", head_agent_provider: "openai" }, "anthropic", "openai"],
  // A stored value the screen does not offer reads as the default instead of a blank choice.
  [{ default_provider: "mistral", head_agent_provider: "mistral" }, "gemini", "inherit"],
  [{ default_provider: "inherit" }, "gemini", "inherit"],
])("settings %j select %s and head %s", (record, provider, head) => {
  expect(selectedProviderOf(record)).toBe(provider);
  expect(headProviderOf(record)).toBe(head);
});

test.each([
  ["", 0],
  ["  ", 0],
  ["abc", 0],
  ["150000", 150000],
  ["2500.5", 2500.5],
  ["-1", -1],
])("the threshold field %j sends %d", (text, value) => {
  expect(thresholdValue(text)).toBe(value);
});

describe("profile save", () => {
  const stored: OnecProfile = {
    id: "p1",
    name: " Бухгалтерия ",
    base_url: "http://srv/base/hs/kelva ",
    login: " admin",
    password_set: true,
    verify_ssl: false,
    timeout: 45,
    legacy: true,
  };

  test.each([
    [
      "a stored profile without a typed password keeps the stored one",
      stored,
      "",
      '{"name":" Бухгалтерия ","base_url":"http://srv/base/hs/kelva ","login":" admin","verify_ssl":false,"timeout":45}',
    ],
    [
      "a password of blanks alone is not sent",
      stored,
      "   ",
      '{"name":" Бухгалтерия ","base_url":"http://srv/base/hs/kelva ","login":" admin","verify_ssl":false,"timeout":45}',
    ],
    [
      "a typed password goes trimmed, last",
      stored,
      "  s3cret ",
      '{"name":" Бухгалтерия ","base_url":"http://srv/base/hs/kelva ","login":" admin","verify_ssl":false,"timeout":45,"password":"s3cret"}',
    ],
    [
      "a new profile goes with timeout 120 and TLS verification on",
      NEW_PROFILE,
      "",
      '{"name":"","base_url":"","login":"","verify_ssl":true,"timeout":120}',
    ],
  ])("%s", (_name, form, password, expected) => {
    expect(JSON.stringify(profileBody(form, password))).toBe(expected);
  });
});

describe("user save", () => {
  test("the name goes as typed and the whole chat list, unknown ids included", () => {
    const user = { id: "u1", name: " Анна ", chat_ids: ["__head__", "gone-agent", "bank"] };
    expect(JSON.stringify(userBody(user))).toBe(
      '{"name":" Анна ","chat_ids":["__head__","gone-agent","bank"]}',
    );
  });

  test.each([
    ["ticking appends at the end", ["a", "b"], "c", ["a", "b", "c"]],
    ["unticking removes every occurrence", ["a", "b", "a", "c"], "a", ["b", "c"]],
    ["unknown ids keep their places", ["x", "a", "y"], "a", ["x", "y"]],
    ["from empty", [], "__head__", ["__head__"]],
  ])("%s", (_name, ids, id, expected) => {
    expect(toggleChatId(ids, id)).toEqual(expected);
  });

  test("unticking and ticking again moves the id to the end", () => {
    expect(toggleChatId(toggleChatId(["a", "b", "c"], "a"), "a")).toEqual(["b", "c", "a"]);
  });
});
