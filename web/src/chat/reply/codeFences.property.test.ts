// @vitest-environment node
import fc from "fast-check";
import { propertyTarget } from "../../testing/properties";
import { splitCodeFences, type TextPart } from "./codeFences";

/** Texts rich in what the splitter looks at: back-ticks, line breaks and blanks. */
const fenceText = fc.string({
  unit: fc.constantFrom("`", "`", "```", "\n", " ", "\t", "a", "б", "\r"),
  maxLength: 60,
});

const noFence = (s: string) => !s.includes("```");
const line = (chars: string[]) =>
  fc.string({ unit: fc.constantFrom(...chars), maxLength: 12 }).filter(noFence);

// A paragraph: lines without a fence, its first and last line not blank (the splitter drops
// blank lines next to a fence, so those are written as separators below).
const paragraph = fc
  .array(line(["a", "б", " ", "\t", "`", "1", "*"]), { minLength: 1, maxLength: 4 })
  .filter((lines) => lines[0].trim() !== "" && lines[lines.length - 1].trim() !== "")
  .map((lines) => lines.join("\n"));

// Code: any lines without a fence; an information text: one line.
const code = fc
  .array(line(["x", "ф", " ", "`", "\t", "{", "}"]), { maxLength: 4 })
  .map((lines) => lines.join("\n"));
const info = line(["p", "y", " ", "`", "+"]);
const blank = fc.constantFrom("\n", "\n\n", "\n \n", "\n\t\n\n", "\n  \n \n");

/** A reply written from parts, with the parts it is made of. */
const document = fc
  .tuple(
    fc.option(paragraph, { nil: undefined }),
    fc.array(
      fc.record({
        info,
        code,
        after: fc.option(paragraph, { nil: undefined }),
        gap: blank,
      }),
      { minLength: 1, maxLength: 4 },
    ),
    blank,
  )
  .map(([first, blocks, lead]) => {
    const parts: TextPart[] = first === undefined ? [] : [{ kind: "text", text: first }];
    let text = first === undefined ? lead.slice(1) : first + lead;
    for (const block of blocks) {
      text += `\`\`\`${block.info}\n${block.code}\n\`\`\`${block.gap}`;
      parts.push({ kind: "code", text: block.code });
      if (block.after !== undefined) {
        text += `${block.after}${block.gap}`;
        parts.push({ kind: "text", text: block.after });
      }
    }
    return { text, parts };
  });

const sameParts = (a: TextPart[], b: TextPart[]) => JSON.stringify(a) === JSON.stringify(b);

propertyTarget("codeFences", {
  "a reply written from paragraphs and blocks splits into those parts": fc.property(
    document,
    ({ text, parts }) => sameParts(splitCodeFences(text), parts),
  ),
  "every part is a piece of the input, in order": fc.property(fenceText, (text) => {
    let from = 0;
    for (const part of splitCodeFences(text)) {
      const at = text.indexOf(part.text, from);
      if (at < 0) return false;
      from = at + part.text.length;
    }
    return true;
  }),
  "no plain part is blank unless the text has no fence at all": fc.property(fenceText, (text) => {
    const parts = splitCodeFences(text);
    if (!text.includes("```")) return sameParts(parts, [{ kind: "text", text }]);
    return parts.every((part) => part.kind === "code" || part.text.trim() !== "");
  }),
  "code never holds a fence": fc.property(fenceText, (text) =>
    splitCodeFences(text).every((part) => part.kind === "text" || !part.text.includes("```")),
  ),
});
