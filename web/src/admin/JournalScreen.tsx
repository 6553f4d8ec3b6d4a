import {
  memo,
  startTransition,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { type ApiClient, errorText } from "../api";
import {
  Banner,
  Button,
  ConfirmDialog,
  copyToClipboard,
  ScreenHeader,
  SelectInput,
  Switch,
  useLoad,
} from "../ui";
import {
  expandLogPayload,
  LINE_COLOUR_CLASSES,
  LOG_LEVEL_OPTIONS,
  LOG_SOURCE_COLOURS,
  LOG_SOURCE_LABELS,
  LOG_SOURCE_OPTIONS,
  logCategoryOf,
  logLineColour,
  logSizeText,
} from "./journal";

export const LOG_LINES = 500;
const FIRST_DRAWN = 60;

export interface JournalScreenProps {
  client: ApiClient;
  onBack: () => void;
}

interface Status {
  tone: "success" | "error" | "info";
  text: string;
}

const ignore = () => {};

export function JournalScreen({ client, onBack }: JournalScreenProps) {
  const [lines, setLines] = useState<string[]>([]);
  const [level, setLevel] = useState("");
  const [source, setSource] = useState("");
  const [logLevel, setLogLevel] = useState("INFO");
  const [sizeText, setSizeText] = useState("");
  const [status, setStatus] = useState<Status | null>(null);
  const [confirmClear, setConfirmClear] = useState(false);
  const listRef = useRef<HTMLElement>(null);
  // Only the newest request sets the list, so it always matches the filter chosen last.
  const load = useLoad(
    useCallback(() => client.getLogs(LOG_LINES, level), [client, level]),
    (answer) => {
      const received = Array.isArray(answer.lines) ? answer.lines : [];
      setLines(received);
      setLogLevel(answer.log_level ?? "");
      setSizeText(logSizeText(answer.file_size, received.length));
    },
    (error) => setStatus({ tone: "error", text: errorText(error) }),
  );

  const rows = useMemo(
    () => lines.map((line, index): Row => ({ line, index, category: logCategoryOf(line) })),
    [lines],
  );
  // A new list on every change, so that each change is drawn newest lines first (below).
  const visible = useMemo(
    () => (source ? rows.filter((row) => row.category === source) : [...rows]),
    [rows, source],
  );

  // The newest lines are drawn at once and the older ones from the next frame on: the view stays
  // at the newest line and need not wait for payloads laid out far above it.
  const [drawnInFull, setDrawnInFull] = useState<Row[] | null>(null);
  const drawn = drawnInFull === visible ? visible : visible.slice(-FIRST_DRAWN);
  useEffect(() => {
    if (visible.length <= FIRST_DRAWN) return;
    const frame = requestAnimationFrame(() => startTransition(() => setDrawnInFull(visible)));
    return () => cancelAnimationFrame(frame);
  }, [visible]);

  // biome-ignore lint/correctness/useExhaustiveDependencies: the newest line comes into view whenever the visible lines change
  useLayoutEffect(() => {
    const list = listRef.current;
    if (list) list.scrollTop = list.scrollHeight;
  }, [visible]);

  const debugOn = logLevel === "DEBUG";
  const toggleDebug = async () => {
    await client.setLogLevel(debugOn ? "INFO" : "DEBUG").catch(ignore);
    await load();
  };

  const copy = async () => {
    const text = visible.map((row) => row.line).join("\n");
    try {
      await copyToClipboard(text);
      setStatus({ tone: "success", text: `Скопировано (${visible.length} строк)` });
    } catch {
      setStatus({ tone: "error", text: "Не удалось скопировать" });
    }
  };

  const clear = async () => {
    setConfirmClear(false);
    await client.clearLogs().catch(ignore);
    await load();
    setStatus({ tone: "info", text: "Журнал очищен" });
  };

  return (
    <section className="flex h-full min-w-0 flex-1 flex-col bg-bg-chat">
      <ScreenHeader title="Журнал" onBack={onBack} />
      <div className="flex flex-wrap items-center gap-x-4 gap-y-2 border-b border-divider bg-bg-sidebar px-3 py-2">
        <div className="flex items-center gap-2">
          <span className="text-xs text-text-secondary">Уровень:</span>
          <SelectInput
            aria-label="Уровень"
            value={level}
            onChange={setLevel}
            options={LOG_LEVEL_OPTIONS}
            className="w-24"
          />
        </div>
        <div className="flex items-center gap-2">
          <span className="text-xs text-text-secondary">Источник:</span>
          <SelectInput
            aria-label="Источник"
            value={source}
            onChange={setSource}
            options={LOG_SOURCE_OPTIONS}
            className="w-28"
          />
        </div>
        <div
          className="flex items-center gap-2"
          title="DEBUG-режим: полные данные запросов (маскированные)"
        >
          <span className="text-xs text-text-secondary">DEBUG</span>
          <Switch checked={debugOn} onChange={toggleDebug} label="DEBUG-режим" size="small" />
        </div>
        <div className="ml-auto flex gap-2">
          <Button type="button" onClick={() => load()}>
            Обновить
          </Button>
          <Button type="button" onClick={copy}>
            Копировать
          </Button>
          <Button type="button" variant="danger" onClick={() => setConfirmClear(true)}>
            Очистить
          </Button>
        </div>
      </div>
      {/*
        The reversed column keeps the scroll position measured from the end, so the newest line
        stays in view while rows off screen are left unlaid (content-visibility) and only
        estimated. Setting scrollTop past the end lands at the end in either direction.
      */}
      <section
        ref={listRef}
        data-testid="log-list"
        // biome-ignore lint/a11y/noNoninteractiveTabindex: reachable by keyboard, so the arrows and page keys scroll it
        tabIndex={0}
        aria-label="Записи журнала"
        className="flex min-h-0 flex-1 flex-col-reverse overflow-auto font-mono text-[11.5px]"
      >
        <div className="mb-auto p-3">
          {drawn.map((row) => (
            <LogRow key={row.index} row={row} />
          ))}
        </div>
      </section>
      <footer className="flex flex-wrap items-center gap-x-4 gap-y-2 border-t border-divider bg-bg-sidebar px-3 py-2">
        {status && <Banner tone={status.tone} text={status.text} />}
        <span className="ml-auto text-[11px] text-text-tertiary">data/kelva.log · {sizeText}</span>
      </footer>
      {confirmClear && (
        <ConfirmDialog
          title="Очистить журнал?"
          text="Записи будут удалены безвозвратно."
          confirmLabel="Очистить"
          onConfirm={clear}
          onCancel={() => setConfirmClear(false)}
        />
      )}
    </section>
  );
}

interface Row {
  line: string;
  index: number;
  category: ReturnType<typeof logCategoryOf>;
}

// Each row's payload is laid out once per load, however often the filters redraw the row.
const laidOut = new WeakMap<Row, string>();
function laidOutText(row: Row): string {
  let text = laidOut.get(row);
  if (text === undefined) {
    text = expandLogPayload(row.line);
    laidOut.set(row, text);
  }
  return text;
}

function lineCount(text: string): number {
  let count = 1;
  for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) count++;
  return count;
}

// Rows keep their identity across source filters, so switching the filter only adds and removes
// rows.
const LogRow = memo(function LogRow({ row }: { row: Row }) {
  const { line, category } = row;
  const text = laidOutText(row);
  return (
    <div
      className="flex items-start gap-1.5 py-px [content-visibility:auto]"
      // Off screen a row stands in at the height of its text lines; a good guess keeps the rows
      // that the browser lays out to those really near the view.
      style={{ containIntrinsicSize: `auto calc(${lineCount(text)}lh + 2px)` }}
      data-testid="log-row"
    >
      <span
        data-source={category}
        className={`shrink-0 rounded px-1 text-[10px] font-semibold ${LOG_SOURCE_COLOURS[category]}`}
      >
        {LOG_SOURCE_LABELS[category]}
      </span>
      <pre
        className={`m-0 min-w-0 flex-1 whitespace-pre-wrap font-[inherit] wrap-anywhere ${
          LINE_COLOUR_CLASSES[logLineColour(line)]
        }`}
      >
        {text}
      </pre>
    </div>
  );
});
