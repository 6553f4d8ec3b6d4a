import { type ClipboardEvent, type KeyboardEvent, memo, type Ref, useRef, useState } from "react";
import { ICON_STROKE, Paperclip, Send, X } from "../../ui";
import { Drafts } from "./drafts";
import { formatFileSize } from "./files";
import { hostClipboardFiles, pasteNeedsHost } from "./hostClipboard";
import type { StagedFile, Upload } from "./stagedFiles";

export interface ComposerProps {
  disabled: boolean;
  staged: readonly StagedFile[];
  /** Uploads under way or failed; sending waits while any is under way. */
  uploads?: readonly Upload[];
  onDismissUpload?: (key: number) => void;
  onSend: (text: string) => void;
  onAttach: (file: File) => void;
  onRemoveStaged: (fileId: string) => void;
  /** The conversation whose unsent text is kept as a draft (see drafts.ts); none keeps none. */
  draftKey?: string;
  /** The text field, for the pane to give it the focus. */
  inputRef?: Ref<HTMLTextAreaElement>;
}

/**
 * The input bar. The typed text is its own state, so typing re-renders this bar alone and never
 * the message list above it.
 */
export const Composer = memo(function Composer({
  disabled,
  staged,
  uploads = NO_UPLOADS,
  onDismissUpload,
  onSend,
  onAttach,
  onRemoveStaged,
  draftKey,
  inputRef,
}: ComposerProps) {
  const [text, setText] = useState(() => (draftKey ? Drafts.read(draftKey) : ""));
  const picker = useRef<HTMLInputElement>(null);
  const trimmed = text.trim();
  const waiting = uploads.some((u) => !u.error);

  const submit = () => {
    if (!trimmed || disabled || waiting) return;
    onSend(trimmed);
    setText("");
    if (draftKey) Drafts.clear(draftKey);
  };

  const edit = (next: string) => {
    setText(next);
    if (draftKey) Drafts.write(draftKey, next);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    // Enter while an input method is composing a word confirms the word, not the message.
    if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    submit();
  };

  // Files pasted (a copied file, a screenshot) are attached like picked ones; text pastes as text.
  // In the Linux window the shell reads pictures and copied files the page is not given.
  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const files = pastedFiles(e.clipboardData);
    if (files.length) {
      e.preventDefault();
      for (const file of files) onAttach(file);
    } else if (pasteNeedsHost(e.clipboardData)) {
      e.preventDefault();
      void hostClipboardFiles().then((fromHost) => {
        for (const file of fromHost) onAttach(file);
      });
    }
  };

  return (
    <div className="shrink-0 border-t border-divider bg-bg-sidebar p-3 [&>*]:mx-auto [&>*]:max-w-[900px]">
      {uploads.length > 0 && (
        <div className="mb-2 flex flex-wrap gap-2">
          {uploads.map((upload) => (
            <UploadChip key={upload.key} upload={upload} onDismiss={onDismissUpload} />
          ))}
          {waiting && (
            <span role="status" className="self-center text-xs text-text-secondary">
              Отправка подождёт, пока загрузятся файлы
            </span>
          )}
        </div>
      )}
      {staged.length > 0 && (
        <div className="mb-2 flex flex-wrap gap-2">
          {staged.map((file, i) => (
            <div
              // biome-ignore lint/suspicious/noArrayIndexKey: the same file may be staged twice
              key={`${file.file_id}-${i}`}
              className="flex items-center gap-1.5 rounded-lg border border-divider bg-bg-card px-2 py-1 text-xs text-text-primary"
            >
              <Paperclip
                size={13}
                strokeWidth={ICON_STROKE}
                aria-hidden="true"
                className="shrink-0 text-text-tertiary"
              />
              <span className="max-w-[160px] truncate">{file.filename}</span>
              <button
                type="button"
                aria-label="Убрать файл"
                onClick={() => onRemoveStaged(file.file_id)}
                className="text-text-tertiary transition-colors hover:text-danger"
              >
                <X size={13} strokeWidth={2} aria-hidden="true" />
              </button>
            </div>
          ))}
        </div>
      )}
      <div className="flex items-end gap-2">
        <button
          type="button"
          aria-label="Прикрепить файл"
          onClick={() => picker.current?.click()}
          className="flex size-10 shrink-0 items-center justify-center rounded-lg border border-divider bg-bg-input text-text-secondary transition-colors hover:text-primary"
        >
          <Paperclip size={18} strokeWidth={ICON_STROKE} aria-hidden="true" />
        </button>
        <input
          ref={picker}
          type="file"
          hidden
          data-testid="file-picker"
          onChange={(e) => {
            const file = e.target.files?.[0];
            if (file) onAttach(file);
            // Reset so that the same file can be picked again at once.
            e.target.value = "";
          }}
        />
        <textarea
          ref={inputRef}
          rows={1}
          value={text}
          disabled={disabled}
          placeholder="Напишите сообщение…"
          aria-label="Сообщение"
          onChange={(e) => edit(e.target.value)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
          className="max-h-40 min-w-0 flex-1 resize-none rounded-lg border border-divider bg-bg-input px-3 py-2 text-sm text-text-primary outline-none transition-colors placeholder:text-text-tertiary focus:border-primary"
        />
        <button
          type="button"
          disabled={disabled || !trimmed || waiting}
          onClick={submit}
          className="flex h-10 shrink-0 items-center gap-1.5 rounded-lg bg-primary px-4 text-sm font-semibold text-text-on-primary transition-colors enabled:hover:bg-primary-dark disabled:opacity-40"
        >
          <Send size={16} strokeWidth={ICON_STROKE} aria-hidden="true" />
          Отправить
        </button>
      </div>
    </div>
  );
});

const NO_UPLOADS: readonly Upload[] = [];

/**
 * The files a paste brings to attach, or none when it is a paste of text. Cells copied from a
 * spreadsheet or from 1С come as text, markup and a picture of the cells together: the text
 * wins over such pictures. Files copied in a file manager (a list of their addresses beside
 * them) and a lone picture such as a screenshot are attached.
 */
export function pastedFiles(data: DataTransfer): File[] {
  const fromItems = [...data.items]
    .filter((item) => item.kind === "file")
    .map((item) => item.getAsFile())
    .filter((file): file is File => file !== null);
  const files = fromItems.length ? fromItems : [...data.files];
  if (!files.length) return [];
  const copiedFiles = data.types.includes("text/uri-list");
  const onlyPictures = files.every((file) => file.type.startsWith("image/"));
  const text = data.getData("text/plain").trim() !== "";
  return text && onlyPictures && !copiedFiles ? [] : files;
}

/** An upload under way (bytes sent of its size, cancellable) or failed (why, removable). */
function UploadChip({ upload, onDismiss }: { upload: Upload; onDismiss?: (key: number) => void }) {
  const failed = upload.error !== "";
  const percent =
    upload.size > 0 ? Math.min(100, Math.round((upload.sent / upload.size) * 100)) : 0;
  return (
    <div
      data-testid="upload"
      className={`flex max-w-full items-center gap-1.5 rounded-lg border bg-bg-card px-2 py-1 text-xs text-text-primary ${failed ? "border-danger" : "border-divider"}`}
    >
      <Paperclip
        size={13}
        strokeWidth={ICON_STROKE}
        aria-hidden="true"
        className="shrink-0 text-text-tertiary"
      />
      <span className="max-w-[160px] truncate">{upload.filename || "файл"}</span>
      {failed ? (
        <span className="text-danger">{upload.error}</span>
      ) : (
        <span
          role="progressbar"
          aria-label={`Загрузка: ${upload.filename}`}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent}
          className="whitespace-nowrap text-text-secondary"
        >
          {`${formatFileSize(Math.min(upload.sent, upload.size))} / ${formatFileSize(upload.size)}`}
        </span>
      )}
      <button
        type="button"
        aria-label={failed ? "Убрать" : "Отменить загрузку"}
        title={failed ? "Убрать" : "Отменить загрузку"}
        onClick={() => (failed ? onDismiss?.(upload.key) : upload.cancel())}
        className="text-text-tertiary transition-colors hover:text-danger"
      >
        <X size={13} strokeWidth={2} aria-hidden="true" />
      </button>
    </div>
  );
}
