// Finding text in the conversation. Matches are counted in the messages' data, so a long
// history is searched whole, drawn or not; the drawn part is then marked in the page.
import { splitCodeFences } from "./reply/codeFences";
import { tableModel } from "./reply/tableModel";
import { asText, type ChatMessage } from "./types";

/**
 * Case and ё are ignored: «Ёлка» is found by «елка». Lengths stay the same, as the positions
 * found in the folded text are marked in the page's text.
 */
export function foldText(text: string): string {
  const lower = text.toLowerCase();
  const alike = lower.length === text.length && !text.includes("Σ");
  return (alike ? lower : Array.from(text, foldLetter).join("")).replaceAll("ё", "е");
}

/**
 * One letter in lower case, whatever stands beside it: a whole text lowers "Σ" at a word's end
 * to "ς", which a query of "Σ" would not match, and "İ" to "i" and a combining dot, one more
 * letter than it had; the "i" alone is kept.
 */
function foldLetter(letter: string): string {
  return letter.toLowerCase().slice(0, letter.length);
}

/** Where `query` (already folded) starts in `text`, without overlaps. */
function starts(text: string, query: string): number[] {
  const found: number[] = [];
  if (!query) return found;
  const folded = foldText(text);
  for (let at = folded.indexOf(query); at >= 0; at = folded.indexOf(query, at + query.length)) {
    found.push(at);
  }
  return found;
}

/**
 * The texts of a message that find searches, in the order the page draws them: the message
 * text, then each block's status text, table cells and card texts, and code.
 */
export function findTexts(message: ChatMessage): string[] {
  if (message.role === "user") return message.text ? [message.text] : [];
  const texts = message.text ? splitCodeFences(message.text).map((part) => part.text) : [];
  for (const block of message.blocks ?? []) {
    if (block.type === "status_banner" || block.type === "code") texts.push(asText(block.text));
    if (block.type === "entity_card")
      texts.push(asText(block.title), asText(block.name), asText(block.subtitle));
    if (block.type === "operations_table") {
      const table = tableModel(block.columns, block.rows, block.total);
      texts.push(...table.headers, ...table.rows.flatMap((row) => row.cells));
      if (table.total)
        texts.push(table.total.label, `${table.total.amount} ${table.total.currency}`);
    }
  }
  return texts;
}

export interface FindHit {
  /** Position of the message in the conversation. */
  message: number;
  /** Which match of that message, counted in drawing order. */
  nth: number;
}

export function findHits(messages: readonly ChatMessage[], query: string): FindHit[] {
  const folded = foldText(query);
  const hits: FindHit[] = [];
  if (!folded.trim()) return hits;
  messages.forEach((message, index) => {
    let nth = 0;
    for (const text of findTexts(message)) {
      for (const _ of starts(text, folded)) hits.push({ message: index, nth: nth++ });
    }
  });
  return hits;
}

/**
 * The matches inside a drawn message, as ranges of the page. Only the parts marked
 * `data-find` are searched (the texts that `findTexts` lists), so the n-th range here is the
 * n-th match that `findHits` counted.
 */
export function matchRanges(message: Element, query: string): Range[] {
  const folded = foldText(query);
  const ranges: Range[] = [];
  if (!folded.trim()) return ranges;
  for (const scope of message.querySelectorAll("[data-find]")) {
    const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT, {
      acceptNode: (node) =>
        node.parentElement?.closest("[data-find-skip]")
          ? NodeFilter.FILTER_REJECT
          : NodeFilter.FILTER_ACCEPT,
    });
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      for (const at of starts(node.textContent ?? "", folded)) {
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + folded.length);
        ranges.push(range);
      }
    }
  }
  return ranges;
}
