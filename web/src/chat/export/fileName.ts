// The name a saved table gets: what it is and the day it was saved, as "банк-2024-03-05.xlsx",
// safe on every file system the program meets.

// Not allowed in a Windows file name (the strictest of them), or a path separator anywhere.
// biome-ignore lint/suspicious/noControlCharactersInRegex: control characters are among them
const FORBIDDEN = /[<>:"/\\|?*\u0000-\u001f\u007f]/g;
// Names Windows keeps for devices, with any extension.
const RESERVED = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;
const MAX_STEM = 80;
const FALLBACK = "таблица";

const pad = (n: number) => String(n).padStart(2, "0");

/** The local calendar day of `when` as 2024-03-05. */
export function dayStamp(when: Date): string {
  return `${when.getFullYear()}-${pad(when.getMonth() + 1)}-${pad(when.getDate())}`;
}

export function exportFileName(what: string, when: Date, extension: string): string {
  let stem = what
    .normalize("NFC")
    .toLocaleLowerCase("ru")
    .replace(/\s+/g, " ")
    .trim()
    .replace(FORBIDDEN, "_");
  stem = [...stem].slice(0, MAX_STEM).join("");
  // Windows drops dots and blanks at the end of a name; a name of only those is no name.
  stem = stem.replace(/[. ]+$/, "");
  if (stem === "" || /^_+$/.test(stem)) stem = FALLBACK;
  if (RESERVED.test(stem)) stem = `${stem}_`;
  return `${stem}-${dayStamp(when)}.${extension}`;
}
