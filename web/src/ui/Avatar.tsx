export const AVATAR_PALETTE = [
  "#5257A8",
  "#3C7E5C",
  "#B05656",
  "#9A7038",
  "#6E5AA0",
  "#3B7488",
  "#9E5273",
] as const;

export const HEAD_AVATAR_BACKGROUND = "linear-gradient(135deg, #6167E6, #4A4FC2)";

/** A stable palette colour for a name: a 31-multiplier hash over UTF-16 units, kept to 32 bits. */
export function avatarColor(name: string): string {
  let h = 0;
  for (let i = 0; i < name.length; i++) {
    h = (Math.imul(h, 31) + name.charCodeAt(i)) >>> 0;
  }
  return AVATAR_PALETTE[h % AVATAR_PALETTE.length];
}

/** The letter's size in an avatar of `size` pixels. */
export function avatarFontSize(size: number): number {
  return size * 0.42;
}

export interface AvatarProps {
  name: string;
  size?: number;
  head?: boolean;
}

export function Avatar({ name, size = 40, head = false }: AvatarProps) {
  const letter = head ? "K" : (Array.from(name.trim())[0]?.toUpperCase() ?? "?");
  return (
    <div
      aria-hidden="true"
      className="flex shrink-0 items-center justify-center rounded-full font-semibold text-white"
      style={{
        width: size,
        height: size,
        fontSize: avatarFontSize(size),
        background: head ? HEAD_AVATAR_BACKGROUND : avatarColor(name),
      }}
    >
      {letter}
    </div>
  );
}
