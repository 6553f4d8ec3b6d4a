// A reply as plain text, for copying it whole: its paragraphs, code and the texts of its blocks,
// in the order they are drawn, tables as tab-separated lines.

import { asText, type ChatMessage } from "../types";
import { splitCodeFences } from "./codeFences";
import { tableForClipboard, tableModel } from "./tableModel";

export function replyPlainText(message: ChatMessage): string {
  const parts = message.text ? splitCodeFences(message.text).map((part) => part.text) : [];
  for (const block of message.blocks ?? []) {
    switch (block.type) {
      case "status_banner":
      case "code":
        parts.push(asText(block.text));
        break;
      case "operations_table":
        parts.push(tableForClipboard(tableModel(block.columns, block.rows, block.total)).text);
        break;
      case "entity_card":
        parts.push(
          [block.title, block.name, block.subtitle].map(asText).filter(Boolean).join("\n"),
        );
        break;
    }
  }
  return parts.filter((part) => part.trim() !== "").join("\n\n");
}
