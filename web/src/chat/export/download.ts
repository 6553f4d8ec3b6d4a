// A file handed to the user: an <a download> of a blob address, which a browser saves and the
// desktop shell turns into its save dialog.

// Long enough for any engine to have read the blob; the address is freed after it.
const KEEP_URL_MS = 60_000;

export function saveFile(bytes: BlobPart, name: string, type: string): void {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), KEEP_URL_MS);
}
