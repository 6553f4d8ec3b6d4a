import { FileSpreadsheet, FileText, ICON_STROKE } from "../../ui";
import { fileKindLabel, formatFileSize, isSpreadsheetName } from "../compose/files";
import type { FileRef } from "../types";

/** A file sent with a message: its name over its size and kind. */
export function FileCard({ filename, size }: FileRef) {
  const name = filename || "файл";
  const detail = [formatFileSize(size), fileKindLabel(name)].filter(Boolean).join(" · ");
  const spreadsheet = isSpreadsheetName(name);
  const Icon = spreadsheet ? FileSpreadsheet : FileText;
  return (
    <div className="flex w-4/5 max-w-[320px] items-center gap-2.5 rounded-lg border border-divider bg-bg-sidebar p-2">
      <div className="flex size-9 shrink-0 items-center justify-center rounded-lg bg-bg-card">
        <Icon
          size={18}
          strokeWidth={ICON_STROKE}
          aria-hidden="true"
          className={spreadsheet ? "text-accent-green" : "text-text-tertiary"}
        />
      </div>
      <div className="min-w-0 text-left">
        <div className="truncate text-[13px] font-semibold text-text-primary">{name}</div>
        <div className="text-[11px] text-text-tertiary">{detail}</div>
      </div>
    </div>
  );
}
