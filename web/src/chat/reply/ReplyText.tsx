import { CopyButton } from "../../ui";
import { splitCodeFences } from "./codeFences";

const PARAGRAPH = "whitespace-pre-wrap break-words text-sm text-text-primary";

/** A block of code, shown verbatim; wide lines scroll sideways. */
export function CodeBlock({ text }: { text: string }) {
  return (
    <div className="relative">
      <pre
        // biome-ignore lint/a11y/noNoninteractiveTabindex: a scrolling region needs focus to scroll by keyboard
        tabIndex={0}
        className="overflow-x-auto whitespace-pre rounded-lg bg-bg-card p-2.5 pr-9 font-mono text-xs text-text-primary"
      >
        {text}
      </pre>
      <CopyButton label="Копировать код" content={() => text} className="absolute top-1 right-1" />
    </div>
  );
}

/** A reply's text as plain paragraphs and fenced code; no other markup is interpreted. */
export function ReplyText({ text }: { text?: string }) {
  if (!text) return null;
  const parts = splitCodeFences(text);
  return (
    <div data-find className="flex flex-col gap-2">
      {parts.map((part, i) =>
        part.kind === "code" ? (
          // biome-ignore lint/suspicious/noArrayIndexKey: the parts of one text never move
          <CodeBlock key={i} text={part.text} />
        ) : (
          // biome-ignore lint/suspicious/noArrayIndexKey: the parts of one text never move
          <p key={i} className={PARAGRAPH}>
            {part.text}
          </p>
        ),
      )}
    </div>
  );
}
