// The typed blocks of a reply that sit in its bubble under the text. The backend sends every
// date, amount and status as display text; nothing here formats or interprets it.
import { CopyButton } from "../../ui";
import { SaveTableButtons } from "../export/SaveTableButtons";
import { asText, type BlockType, type ReplyBlock } from "../types";
import { CodeBlock } from "./ReplyText";
import { tableForClipboard, tableModel } from "./tableModel";

type Tone = "success" | "error" | "info" | "warning";

const TONES: Tone[] = ["success", "error", "info", "warning"];

function toneOf(value: unknown): Tone | undefined {
  return TONES.find((t) => t === value);
}

const BANNER_CLASS: Record<Tone, string> = {
  success: "border-accent-green bg-success-bg text-accent-green",
  error: "border-danger bg-error-bg text-danger",
  info: "border-primary bg-info-bg text-primary",
  warning: "border-warn bg-warning-bg text-text-primary",
};

const STATUS_CLASS: Record<Tone, string> = {
  success: "text-accent-green",
  error: "text-danger",
  info: "text-primary",
  warning: "text-warn",
};

export interface StatusBannerProps {
  tone?: unknown;
  text?: unknown;
}

export function StatusBanner({ tone, text }: StatusBannerProps) {
  return (
    <div
      className={`rounded-md border-l-2 px-3 py-2 text-xs font-medium ${BANNER_CLASS[toneOf(tone) ?? "info"]}`}
    >
      {asText(text)}
    </div>
  );
}

export { DEFAULT_OPERATION_COLUMNS } from "./tableModel";

export interface OperationsTableProps {
  columns?: unknown;
  rows?: unknown;
  total?: unknown;
}

// Narrower cells where the window is small, so that the amount and the status stay in sight.
const CELL = "px-1.5 py-1.5 lg:px-2.5";

/** The purpose column gives way on a narrow window: it wraps, also inside long words. */
const GIVES_WAY = "[overflow-wrap:anywhere]";
const PURPOSE_COLUMN = 2;
const headerCell = (i: number) =>
  `${CELL} text-left font-semibold ${i === PURPOSE_COLUMN ? GIVES_WAY : ""}`;

export function OperationsTable({ columns, rows, total }: OperationsTableProps) {
  const model = tableModel(columns, rows, total);
  const { headers, total: sum } = model;
  return (
    <div className="flex flex-col items-end gap-1">
      <div className="w-full overflow-x-auto rounded-lg border border-divider">
        <table className="w-full min-w-[360px] border-collapse text-xs">
          <thead>
            <tr className="bg-bg-card font-semibold text-text-secondary">
              {headers.map((h, i) => (
                // biome-ignore lint/suspicious/noArrayIndexKey: labels may repeat and never move
                <th key={i} className={headerCell(i)}>
                  {h}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {model.rows.map(({ cells: [date, name, purpose, amount, status], tone }, i) => {
              const known = toneOf(tone);
              return (
                // biome-ignore lint/suspicious/noArrayIndexKey: rows have no identity of their own
                <tr key={i} className={i % 2 === 1 ? "bg-bg-card/40" : undefined}>
                  <td className={`${CELL} whitespace-nowrap text-text-secondary`}>{date}</td>
                  <td className={`${CELL} text-text-primary`}>{name}</td>
                  <td className={`${CELL} text-text-tertiary ${GIVES_WAY}`}>{purpose}</td>
                  <td
                    className={`${CELL} whitespace-nowrap text-right font-mono text-text-primary`}
                  >
                    {amount}
                  </td>
                  <td
                    className={`${CELL} text-[11px] ${known ? STATUS_CLASS[known] : "text-text-secondary"}`}
                  >
                    {status}
                  </td>
                </tr>
              );
            })}
          </tbody>
          {sum && (
            <tfoot>
              <tr className="border-t border-divider font-semibold text-text-primary">
                <td className={CELL} colSpan={Math.max(1, headers.length - 2)}>
                  {sum.label}
                </td>
                <td className={`${CELL} whitespace-nowrap text-right font-mono`} colSpan={2}>
                  {`${sum.amount} ${sum.currency}`}
                </td>
              </tr>
            </tfoot>
          )}
        </table>
      </div>
      <div className="flex items-center gap-1">
        <SaveTableButtons model={model} />
        <CopyButton label="Копировать" content={() => tableForClipboard(model)} />
      </div>
    </div>
  );
}

/** Only web addresses become links; a 1С reference or any other scheme stays inert text. */
export function linkTarget(navRef: unknown): string | undefined {
  if (typeof navRef !== "string") return undefined;
  return navRef.startsWith("http://") || navRef.startsWith("https://") ? navRef : undefined;
}

export const OPEN_IN_1C = "Открыть в 1С →";

export interface EntityCardProps {
  title?: unknown;
  name?: unknown;
  subtitle?: unknown;
  nav_ref?: unknown;
  tone?: unknown;
}

export function EntityCard({ title, name, subtitle, nav_ref, tone }: EntityCardProps) {
  const caption = asText(title);
  const sub = asText(subtitle);
  const hasRef = nav_ref !== undefined && nav_ref !== null && nav_ref !== "";
  const target = linkTarget(nav_ref);
  const linkClass = "shrink-0 text-xs font-semibold text-primary";
  return (
    <div className="flex items-start gap-3 rounded-lg border border-divider bg-bg-card px-3 py-2">
      <div className="min-w-0 flex-1">
        {caption && (
          <div
            className={`text-[10px] font-semibold uppercase tracking-wider ${tone === "error" ? "text-danger" : "text-accent-green"}`}
          >
            {caption}
          </div>
        )}
        <div className="truncate text-sm font-semibold text-text-primary">{asText(name)}</div>
        {sub && <div className="truncate text-xs text-text-tertiary">{sub}</div>}
      </div>
      {target ? (
        <a
          href={target}
          target="_blank"
          rel="noopener noreferrer"
          data-find-skip
          className={linkClass}
        >
          {OPEN_IN_1C}
        </a>
      ) : (
        hasRef && (
          <span data-find-skip className={linkClass}>
            {OPEN_IN_1C}
          </span>
        )
      )}
    </div>
  );
}

/** The blocks drawn inside the bubble, in order; confirmations and suggestions are drawn apart. */
export function ReplyBlocks({ blocks }: { blocks?: ReplyBlock[] }) {
  const shown = (blocks ?? []).filter(isDrawn);
  if (!shown.length) return null;
  return (
    <div data-find className="flex flex-col gap-2">
      {shown.map((block, i) => (
        // biome-ignore lint/suspicious/noArrayIndexKey: a reply's blocks never move
        <Block key={i} block={block} />
      ))}
    </div>
  );
}

type DrawnType = Extract<BlockType, "status_banner" | "operations_table" | "entity_card" | "code">;
const DRAWN: ReadonlySet<string> = new Set<DrawnType>([
  "status_banner",
  "operations_table",
  "entity_card",
  "code",
]);
const isDrawn = (block: ReplyBlock): block is ReplyBlock & { type: DrawnType } =>
  DRAWN.has(block.type);

function Block({ block }: { block: ReplyBlock & { type: DrawnType } }) {
  switch (block.type) {
    case "status_banner":
      return <StatusBanner tone={block.tone} text={block.text} />;
    case "operations_table":
      return <OperationsTable columns={block.columns} rows={block.rows} total={block.total} />;
    case "entity_card":
      return (
        <EntityCard
          title={block.title}
          name={block.name}
          subtitle={block.subtitle}
          nav_ref={block.nav_ref}
          tone={block.tone}
        />
      );
    default:
      return <CodeBlock text={asText(block.text)} />;
  }
}
