import { asText } from "../types";

export interface SuggestionChipsProps {
  items: unknown[];
  onPick: (text: string) => void;
}

/** Follow-up requests under the last reply; picking one sends its text. */
export function SuggestionChips({ items, onPick }: SuggestionChipsProps) {
  // An item with no text would send an empty message: it gets no chip.
  const texts = items.map(asText).filter((text) => text.trim() !== "");
  if (!texts.length) return null;
  return (
    <div className="mt-2 flex max-w-[85%] flex-wrap gap-2">
      {texts.map((text, i) => {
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
