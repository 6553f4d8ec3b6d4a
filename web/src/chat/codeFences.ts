// Fenced code in reply texts: the only markup a reply carries. Nothing else is interpreted.

export type TextPart = { kind: "text" | "code"; text: string };

const FENCE = "```";
// A fence, the rest of its line (an information text such as a language name, dropped), an
// optional line break, then the shortest content up to the next fence. Backtracking makes a
// fence opened and closed on one line, with no later fence, an empty block.
const FENCED = /```[^\n]*\n?([\s\S]*?)```/g;

/**
 * Cuts a reply text into paragraphs and code blocks, in order. A fence that is never closed is
 * no fence and stays in the text; plain parts of white space alone are left out.
 */
export function splitCodeFences(text: string): TextPart[] {
  if (!text.includes(FENCE)) return [{ kind: "text", text }];
  const parts: TextPart[] = [];
  const plain = (chunk: string) => {
    // The line breaks around a fence only separate it from the prose; the blocks are spaced
    // apart already, so they would draw as empty lines.
    if (chunk.trim() !== "") {
      parts.push({ kind: "text", text: chunk.replace(/^\s*\n/, "").replace(/\n\s*$/, "") });
    }
  };
  let last = 0;
  for (const match of text.matchAll(FENCED)) {
    plain(text.slice(last, match.index));
    parts.push({ kind: "code", text: match[1].replace(/\n$/, "") });
    last = match.index + match[0].length;
  }
  plain(text.slice(last));
  return parts;
}
