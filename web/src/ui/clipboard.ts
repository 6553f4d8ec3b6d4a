// Writing to the system clipboard, with the older copy command where the clipboard API is
// missing (not a secure context) or refuses. Every copy action of the client goes through here.

export interface ClipboardContent {
  text: string;
  /** The same content as markup, for programs that paste tables as cells. */
  html?: string;
}

/** The older copy command; a copy handler of our own puts both forms into the one item. */
function copyWithCommand({ text, html }: ClipboardContent): boolean {
  const fill = (event: ClipboardEvent) => {
    if (!event.clipboardData) return;
    event.clipboardData.setData("text/plain", text);
    if (html) event.clipboardData.setData("text/html", html);
    event.preventDefault();
  };
  const area = document.createElement("textarea");
  area.value = text;
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  area.select();
  document.addEventListener("copy", fill);
  let copied = false;
  try {
    copied = document.execCommand?.("copy") === true;
  } finally {
    document.removeEventListener("copy", fill);
    area.remove();
  }
  return copied;
}

/** Resolves once the content is on the clipboard; rejects when every way was refused. */
export async function copyToClipboard(content: string | ClipboardContent): Promise<void> {
  const item = typeof content === "string" ? { text: content } : content;
  const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
  const rich = Boolean(item.html && clipboard?.write && typeof ClipboardItem !== "undefined");
  // The command must run within the click, before anything is awaited.
  if (!rich && !clipboard?.writeText) {
    if (!copyWithCommand(item)) throw new Error("copy refused");
    return;
  }
  try {
    if (rich && clipboard && item.html) {
      await clipboard.write([
        new ClipboardItem({
          "text/plain": new Blob([item.text], { type: "text/plain" }),
          "text/html": new Blob([item.html], { type: "text/html" }),
        }),
      ]);
    } else {
      await clipboard?.writeText(item.text);
    }
  } catch (error) {
    if (!copyWithCommand(item)) throw error;
  }
}
