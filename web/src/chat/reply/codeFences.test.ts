// @vitest-environment node
import { describe, expect, test } from "vitest";
import { splitCodeFences } from "./codeFences";

const t = (text: string) => ({ kind: "text", text });
const code = (text: string) => ({ kind: "code", text });

describe("splitCodeFences", () => {
  test.each([
    ["no fence: one paragraph as written", "Итого *12* <b>док.</b>", [t("Итого *12* <b>док.</b>")]],
    [
      "the information text and the last line break of the content are dropped",
      "```python\nprint(1)\nprint(2)\n```",
      [code("print(1)\nprint(2)")],
    ],
    [
      "prose, code, prose, code, prose in order",
      "a\n```\nx\n```\nb\n```js\ny```\nc",
      [t("a"), code("x"), t("b"), code("y"), t("c")],
    ],
    ["a fence opened and closed on one line is an empty block", "```abc```", [code("")]],
    [
      "a same-line pair with a later fence takes the pair as information text",
      "```abc```\nbody\n```",
      [code("body")],
    ],
    [
      "an unclosed fence stays in the text",
      "see ```js\nconst a = 1;",
      [t("see ```js\nconst a = 1;")],
    ],
    ["white space around a block draws only the block", "  \n```\nq\n```\n \n", [code("q")]],
    ["only one trailing line break is removed", "```\nq\n\n```", [code("q\n")]],
    [
      "blank lines around a fence go, the prose's own indentation stays",
      "Итоги:\n\n```\nq\n```\n\n  - пункт\n  \n",
      [t("Итоги:"), code("q"), t("  - пункт")],
    ],
    [
      "a third fence without a partner stays in the trailing text",
      "```\nx\n``` rest ```",
      [code("x"), t(" rest ```")],
    ],
    ["content may follow the fence on the next line without info", "```\n\n```", [code("")]],
  ])("%s", (_name, text, parts) => {
    expect(splitCodeFences(text)).toEqual(parts);
  });
});

describe("splitCodeFences on the shapes a backtracking split handled slowly", () => {
  // The same answers the former regular expression gave, on inputs small enough for it.
  test.each([
    ["a fourth backtick is information text", "````\nx\n```", [code("x")]],
    ["an unclosed four-backtick fence stays in the text", "a ````js\nb", [t("a ````js\nb")]],
    ["a run of backticks on one line is one empty block", "`````````", [code("")]],
    [
      "line breaks after the last fence, then text",
      "```\nq\n```\n\n\n\nx\n\n",
      [code("q"), t("x")],
    ],
    [
      "blank lines holding spaces before a fence",
      " \n \t\n  a\n \n```\nq\n```",
      [t("  a"), code("q")],
    ],
  ])("%s", (_name, text, parts) => {
    expect(splitCodeFences(text)).toEqual(parts);
  });
});
