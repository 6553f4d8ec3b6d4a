import { asText } from "./types";

export interface SuggestionChipsProps {
  items: unknown[];
  onPick: (text: string) => void;
}

/** Follow-up requests under the last reply; picking one sends its text. */
export function SuggestionChips({ items, onPick }: SuggestionChipsProps) {
  if (!items.length) return null;
  return (
    <div className="mt-2 flex max-w-[85%] flex-wrap gap-2">
      {items.map((item, i) => {
        const text = asText(item);
        return (
          <button
            // biome-ignore lint/suspicious/noArrayIndexKey: suggestions may repeat and never move
            key={i}
            type="button"
            onClick={() => onPick(text)}
            className="rounded-lg border border-divider bg-bg-card px-3 py-1.5 text-xs font-medium text-text-secondary transition-colors hover:border-primary hover:text-primary"
          >
            {text}
          </button>
        );
      })}
    </div>
  );
}
