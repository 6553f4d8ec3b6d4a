// Pastes that only the desktop shell can complete. In the Linux window WebKitGTK hands the page
// neither a copied picture (a screenshot) nor the files copied in a file manager (it gives at
// most their addresses, as text/uri-list); the shell reads them from the clipboard instead.
import { getHostInvoke } from "../../api";

const CLIPBOARD_FILES_COMMAND = "clipboard_files";

/**
 * Whether the shell should be asked for the paste's files: the page itself found none, and the
 * paste holds no text (a picture), or names local files.
 */
export function pasteNeedsHost(data: DataTransfer): boolean {
  if (!getHostInvoke()) return false;
  const localFiles = /^file:/m.test(data.getData("text/uri-list"));
  return localFiles || data.getData("text/plain").trim() === "";
}

function fileOf(item: unknown): File | null {
  if (typeof item !== "object" || item === null) return null;
  const { name, type, data } = item as Record<string, unknown>;
  if (typeof name !== "string" || typeof data !== "string") return null;
  try {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    return new File([bytes], name, { type: typeof type === "string" ? type : "" });
  } catch {
    return null;
  }
}

/** The files the shell read from the clipboard; none when it has none or cannot tell. */
export async function hostClipboardFiles(): Promise<File[]> {
  const invoke = getHostInvoke();
  if (!invoke) return [];
  try {
    const answer = await invoke(CLIPBOARD_FILES_COMMAND);
    if (!Array.isArray(answer)) return [];
    return answer.map(fileOf).filter((file): file is File => file !== null);
  } catch {
    return [];
  }
}
