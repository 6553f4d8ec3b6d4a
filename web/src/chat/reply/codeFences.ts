// Fenced code in reply texts: the only markup a reply carries. Nothing else is interpreted.

export type TextPart = { kind: "text" | "code"; text: string };

const FENCE = "```";

interface Fence {
  /** Where the opening fence starts and where the closing fence ends. */
  start: number;
  end: number;
  code: string;
}

/**
 * The block opened by the fence at `at`, or null when it is never closed. The rest of the
 * opening line is an information text (a language name), dropped, and the block runs to the
 * next fence on a later line. With no fence on a later line, a fence later on the opening line
 * closes an empty block, the last such fence taking the rest as information text.
 */
function blockAt(text: string, at: number): Fence | null {
  const newline = text.indexOf("\n", at + FENCE.length);
  const lineEnd = newline < 0 ? text.length : newline;
  if (newline >= 0) {
    const close = text.indexOf(FENCE, newline + 1);
    if (close >= 0) {
      const content = text.slice(newline + 1, close);
      const code = content.endsWith("\n") ? content.slice(0, -1) : content;
      return { start: at, end: close + FENCE.length, code };
    }
  }
  const close = text.lastIndexOf(FENCE, lineEnd - FENCE.length);
  if (close >= at + FENCE.length) return { start: at, end: close + FENCE.length, code: "" };
  return null;
}

const isSpace = (ch: string) => /\s/.test(ch);

/**
 * A prose chunk without the blank lines that only separate it from a fence: the blocks are
 * spaced apart already, so they would draw as empty lines. Indentation of its own first and
 * last lines stays.
 */
function trimBlankLines(chunk: string): string {
  const first = chunk.search(/\S/);
  const lead = chunk.lastIndexOf("\n", first);
  let last = chunk.length - 1;
  while (last >= 0 && isSpace(chunk[last])) last--;
  const trail = chunk.indexOf("\n", last + 1);
  return chunk.slice(lead + 1, trail < 0 ? chunk.length : trail);
}

/**
 * Cuts a reply text into paragraphs and code blocks, in order, in one pass. A fence that is
 * never closed is no fence and stays in the text; plain parts of white space alone are left out.
 */
export function splitCodeFences(text: string): TextPart[] {
  if (!text.includes(FENCE)) return [{ kind: "text", text }];
  const parts: TextPart[] = [];
  const plain = (chunk: string) => {
    if (chunk.trim() !== "") parts.push({ kind: "text", text: trimBlankLines(chunk) });
  };
  let last = 0;
  let at = text.indexOf(FENCE);
  while (at >= 0) {
    const block = blockAt(text, at);
    if (block) {
      plain(text.slice(last, block.start));
      parts.push({ kind: "code", text: block.code });
      last = block.end;
      at = text.indexOf(FENCE, last);
    } else {
      // Never closed: no fence follows on a later line or this one, so the only fence left to
      // try is one overlapping this ("````"), and the scan stays linear.
      at = text.indexOf(FENCE, at + 1);
    }
  }
  plain(text.slice(last));
  return parts;
}
