import fc from "fast-check";
import { propertyTarget } from "../testing/properties";
import { findHits, foldText, matchRanges } from "./find";
import type { ChatMessage } from "./types";

// Letters whose case or ё folding is easy to get wrong, among others.
const letters = fc.constantFrom(
  ..."оОёЁеЕaAiI .,".split(""),
  "İ",
  "ı",
  "Σ",
  "σ",
  "ς",
  "ß",
  "ẞ",
  "\u0307",
  "𐐀",
  "𐐨",
);
const text = fc.string({ unit: letters, maxLength: 24 });
const query = fc
  .string({ unit: letters, minLength: 1, maxLength: 4 })
  .filter((q) => q.trim() !== "");

const said = (words: string): ChatMessage => ({
  role: "user",
  text: words,
  time: "",
  onec: false,
  fromHistory: true,
});

/** The text as the page draws it, in a part that find searches. */
function drawn(words: string): Element {
  const message = document.createElement("div");
  const part = document.createElement("p");
  part.dataset.find = "";
  part.textContent = words;
  message.append(part);
  return message;
}

propertyTarget("find", {
  "folding keeps a text's length, so positions in it stay positions in the page": fc.property(
    text,
    (words) => foldText(words).length === words.length,
  ),
  "any piece of a text, in any case, is found in it": fc.property(
    text,
    fc.nat(),
    fc.nat(),
    fc.boolean(),
    (words, from, size, upper) => {
      // Whole letters: half of a letter outside the basic plane is no piece of the text.
      const chars = Array.from(words);
      const at = chars.length ? from % chars.length : 0;
      const piece = chars.slice(at, at + 1 + (size % 4)).join("");
      if (piece.trim() === "") return true;
      // Letters with one lower and one upper case form: "ß" is "SS" in upper case, and "ı"
      // and "ς" upper-case to letters whose lower case is another ("I" to "i", "Σ" to "σ").
      const flip = (c: string) => {
        const other = upper ? c.toUpperCase() : c.toLowerCase();
        return other.length === c.length && other.toLowerCase() === c.toLowerCase() ? other : c;
      };
      const asked = Array.from(piece, flip).join("");
      return findHits([said(words)], asked).length > 0;
    },
  ),
  "the marked matches are the counted ones: each the query, apart, and none left beside them":
    fc.property(text, query, (words, asked) => {
      const ranges = matchRanges(drawn(words), asked);
      const folded = foldText(asked);
      let rest = "";
      let end = 0;
      for (const range of ranges) {
        if (range.startOffset < end || foldText(range.toString()) !== folded) return false;
        rest += `${words.slice(end, range.startOffset)}\u0000`;
        end = range.endOffset;
      }
      rest += words.slice(end);
      return (
        ranges.length === findHits([said(words)], asked).length && !foldText(rest).includes(folded)
      );
    }),
});
