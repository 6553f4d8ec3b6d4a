import { type CSSProperties, useLayoutEffect, useRef, useState } from "react";
import { avatarFontSize } from "../ui";

interface Face {
  className: string;
  style?: CSSProperties;
}

// The sizes and weights of the workspace's first screen (rail, chat list, header, composer),
// with a character from each script block its texts draw on. The sample is drawn by the style
// sheet, so the page's text (find, copy, screen readers) has none of it.
const FACES: Face[] = [
  ...[
    "text-lg font-bold",
    "text-base font-semibold",
    "text-sm font-bold",
    "text-sm font-semibold",
    "text-sm",
    "text-xs font-semibold",
    "text-xs font-medium",
    "text-xs",
    // The chat header's captions.
    "text-[10px] font-semibold",
  ].map((className) => ({ className })),
  // The avatars' letters: the chat list's 40 px avatars and the chat header's 36 px one.
  ...[40, 36].map((size) => ({
    className: "font-semibold",
    style: { fontSize: avatarFontSize(size) },
  })),
];
const SAMPLE = "after:content-['Аа_Aa_1_…_—_●']";

/**
 * Unseen text in each face of the first screen, laid out one face at a time. Finding the fonts
 * of the family list for a size and weight for the first time is slow in some web views (the
 * workspace's first layout spent over 100 ms on it under WebKitGTK); done here, while the
 * start-up waits for its backend, it is off the way of the first real screen, and a face per
 * task leaves the start-up's own questions free to go out in between.
 */
export function FontWarmup() {
  const box = useRef<HTMLDivElement>(null);
  // The first face comes a task after the start-up screen, whose questions go out first.
  const [count, setCount] = useState(0);
  useLayoutEffect(() => {
    // A page that is not on screen yet is laid out only when asked.
    if (count > 0) box.current?.getBoundingClientRect();
    if (count >= FACES.length) return;
    const next = setTimeout(() => setCount(count + 1), 0);
    return () => clearTimeout(next);
  }, [count]);
  return (
    <div
      ref={box}
      aria-hidden="true"
      className="pointer-events-none invisible absolute top-0 left-0"
    >
      {FACES.slice(0, count).map((face) => (
        <span
          key={`${face.className} ${face.style?.fontSize ?? ""}`}
          className={`${SAMPLE} ${face.className}`}
          style={face.style}
        />
      ))}
    </div>
  );
}
