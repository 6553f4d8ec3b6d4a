// The card on which the user agrees to post documents in 1С, or refuses.
import { asText, type ReplyBlock } from "../types";

export const NO_POST_RIGHT_TEXT = "Нет права проводить — обратитесь к администратору";
export const CONFIRM_TITLE = "Требуется подтверждение";

/** The question the card asks when the block brings none of its own. */
export function confirmQuestion(block: ReplyBlock): string {
  const question = asText(block.question);
  if (question) return question;
  const count = asText(block.count_word) || asText(block.count);
  return `Провести ${count} на сумму ${asText(block.amount)} ${asText(block.currency)}?`;
}

export interface ConfirmationCardProps {
  block: ReplyBlock;
  active: boolean;
  onDecision: (accept: boolean) => void;
  canPost?: boolean;
}

export function ConfirmationCard({
  block,
  active,
  onDecision,
  canPost = true,
}: ConfirmationCardProps) {
  const text = asText(block.text);
  return (
    <div className="rounded-xl border-l-4 border-primary bg-bg-card px-3.5 py-3">
      <div className="text-[11px] font-semibold uppercase tracking-wider text-primary">
        {asText(block.title) || CONFIRM_TITLE}
      </div>
      <div className="mt-1 text-sm font-semibold text-text-primary">{confirmQuestion(block)}</div>
      {text && <div className="mt-1 text-xs text-text-secondary">{text}</div>}
      {active ? (
        <div className="mt-2.5 flex gap-2">
          <button
            type="button"
            disabled={!canPost}
            title={canPost ? undefined : NO_POST_RIGHT_TEXT}
            onClick={() => onDecision(true)}
            className="rounded-lg bg-primary px-3.5 py-2 text-sm font-semibold text-text-on-primary transition-colors enabled:hover:bg-primary-dark disabled:opacity-40"
          >
            Провести
          </button>
          <button
            type="button"
            onClick={() => onDecision(false)}
            className="rounded-lg border border-divider px-3.5 py-2 text-sm font-medium text-text-secondary transition-colors hover:text-text-primary"
          >
            Отмена
          </button>
        </div>
      ) : (
        <div className="mt-2 text-xs italic text-text-tertiary">Обработано</div>
      )}
    </div>
  );
}
