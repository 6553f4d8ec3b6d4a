import {
  type CSSProperties,
  memo,
  useCallback,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { type ApiClient, errorText, ignore } from "../api";
import { useLoad } from "../app/hooks";
import {
  Banner,
  Button,
  ConfirmDialog,
  copyToClipboard,
  ScreenHeader,
  SelectInput,
  Switch,
} from "../ui";
import "./journal.css";
import {
  expandLogPayload,
  LINE_COLOUR_CLASSES,
  LOG_CATEGORIES,
  LOG_LEVEL_OPTIONS,
  LOG_SOURCE_COLOURS,
  LOG_SOURCE_LABELS,
  LOG_SOURCE_OPTIONS,
  type LogCategory,
  logCategoryOf,
  logLineColour,
  logSizeText,
} from "./journal";

export const LOG_LINES = 500;

export interface JournalScreenProps {
  client: ApiClient;
  onBack: () => void;
}

interface Status {
  tone: "success" | "error" | "info";
  text: string;
}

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

  // Each line is read once per load (category, colour, laid-out payload) and drawn once: the
  // source filter only sets an attribute on the list, and a style sheet hides the other lines.
  const rows = useMemo(() => lines.map(readRow), [lines]);
  const blocks = useMemo(() => toBlocks(rows), [rows]);

  // biome-ignore lint/correctness/useExhaustiveDependencies: the newest line comes into view whenever the lines or the filter change
  useLayoutEffect(() => {
    const list = listRef.current;
    if (list) list.scrollTop = list.scrollHeight;
  }, [rows, source]);

  const debugOn = logLevel === "DEBUG";
  const toggleDebug = async () => {
    await client.setLogLevel(debugOn ? "INFO" : "DEBUG").catch(ignore);
    await load();
  };

  const copy = async () => {
    const visible = source ? rows.filter((row) => row.category === source) : rows;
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
        stays in view while blocks of rows off screen are left unstyled and unlaid
        (content-visibility) and only estimated. Setting scrollTop past the end lands at the end
        in either direction.
      */}
      <section
        ref={listRef}
        data-testid="log-list"
        // biome-ignore lint/a11y/noNoninteractiveTabindex: reachable by keyboard, so the arrows and page keys scroll it
        tabIndex={0}
        aria-label="Записи журнала"
        data-source-filter={source || undefined}
        className="flex min-h-0 flex-1 flex-col-reverse overflow-auto font-mono text-[11.5px]"
      >
        <div className="mb-auto p-3">
          {blocks.map((block) => (
            <LogBlock key={block.key} block={block} />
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
  category: LogCategory;
  /** What the row shows: the line with its payload laid out. */
  text: string;
  colour: string;
  /** The height of the text in lines. */
  lines: number;
  /** The row's stand-in size while it is off screen. */
  size: string;
}

function lineCount(text: string): number {
  let count = 1;
  for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) count++;
  return count;
}

function readRow(line: string): Row {
  const text = expandLogPayload(line);
  const lines = lineCount(text);
  return {
    line,
    category: logCategoryOf(line),
    text,
    colour: LINE_COLOUR_CLASSES[logLineColour(line)],
    lines,
    size: `auto calc(${lines}lh + 2px)`,
  };
}

/**
 * Rows per block. A block away from the view is neither styled nor laid out; in a block near
 * it, only the rows near the view are laid out.
 */
const BLOCK_ROWS = 25;

interface Block {
  key: number;
  rows: Row[];
  /** The block's stand-in height with each source filter, read by the journal's style sheet. */
  heights: CSSProperties;
}

function toBlocks(rows: Row[]): Block[] {
  const blocks: Block[] = [];
  for (let first = 0; first < rows.length; first += BLOCK_ROWS) {
    const part = rows.slice(first, first + BLOCK_ROWS);
    const heights: Record<string, string> = { "--height-all": height(part) };
    for (const category of LOG_CATEGORIES) {
      heights[`--height-${category}`] = height(part.filter((row) => row.category === category));
    }
    blocks.push({ key: first, rows: part, heights });
  }
  return blocks;
}

/** The height of the rows' text lines and their 1 px paddings. */
function height(rows: Row[]): string {
  const lines = rows.reduce((sum, row) => sum + row.lines, 0);
  return `calc(${lines}lh + ${rows.length * 2}px)`;
}

// Blocks keep their identity across source filters: a switch draws nothing again.
const LogBlock = memo(function LogBlock({ block }: { block: Block }) {
  return (
    <div data-log-block style={block.heights}>
      {block.rows.map((row, index) => (
        <div
          // biome-ignore lint/suspicious/noArrayIndexKey: rows never move; a new load only changes their text
          key={index}
          className="flex items-start gap-1.5 py-px [content-visibility:auto]"
          // Off screen a row stands in at the height of its text lines; a good guess keeps the
          // rows that the browser lays out to those really near the view.
          style={{ containIntrinsicSize: row.size }}
          data-testid="log-row"
          data-category={row.category}
        >
          <span
            data-source={row.category}
            className={`shrink-0 rounded px-1 text-[10px] font-semibold ${LOG_SOURCE_COLOURS[row.category]}`}
          >
            {LOG_SOURCE_LABELS[row.category]}
          </span>
          <pre
            className={`m-0 min-w-0 flex-1 whitespace-pre-wrap font-[inherit] wrap-anywhere ${row.colour}`}
          >
            {row.text}
          </pre>
        </div>
      ))}
    </div>
  );
});
