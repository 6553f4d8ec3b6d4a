import { createContext, useContext, useState } from "react";
import { FileSpreadsheet, FileText, ICON_STROKE } from "../../ui";
import type { TableModel } from "../reply/tableModel";
import type { ExportFormat } from "./tableExport";

/** What a saved table is named after: the conversation pane gives its chat's name. */
export const TableFileTitle = createContext("");

const BUTTON =
  "inline-flex items-center gap-1 rounded-md px-1.5 py-1 text-[11px] text-text-secondary transition-colors hover:bg-primary/5 hover:text-primary";

/** "Сохранить в Excel" and "Сохранить в CSV" for one document table. */
export function SaveTableButtons({ model }: { model: TableModel }) {
  const title = useContext(TableFileTitle);
  const [failed, setFailed] = useState(false);
  const save = (format: ExportFormat) => {
    setFailed(false);
    // The writer comes with the first save; a failure to load it or to write is said here.
    import("./tableExport")
      .then(({ saveTable }) => saveTable(model, format, title))
      .catch(() => setFailed(true));
  };
  return (
    <span data-find-skip className="inline-flex items-center gap-1 print:hidden">
      <span role="status" className="text-[11px] text-danger">
        {failed ? "Не удалось сохранить" : ""}
      </span>
      <button type="button" onClick={() => save("xlsx")} className={BUTTON}>
        <FileSpreadsheet size={14} strokeWidth={ICON_STROKE} aria-hidden="true" />
        Сохранить в Excel
      </button>
      <button type="button" onClick={() => save("csv")} className={BUTTON}>
        <FileText size={14} strokeWidth={ICON_STROKE} aria-hidden="true" />
        Сохранить в CSV
      </button>
    </span>
  );
}
