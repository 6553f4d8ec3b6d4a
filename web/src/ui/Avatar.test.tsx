import { render, screen } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import { AVATAR_PALETTE, Avatar, avatarColor } from "./Avatar";

// Exact arithmetic, reduced once at the end: an independent check of the 32-bit wrap.
function referenceColor(name: string): string {
  let h = 0n;
  for (let i = 0; i < name.length; i++) h = h * 31n + BigInt(name.charCodeAt(i));
  return AVATAR_PALETTE[Number((h % 2n ** 32n) % 7n)];
}

describe("avatarColor", () => {
  test("known values", () => {
    expect(avatarColor("abc")).toBe("#9E5273");
    expect(avatarColor("")).toBe("#5257A8");
  });

  test("agrees with exact arithmetic over many names, Cyrillic and long ones included", () => {
    const names = [
      "Kelva AI",
      "Бухгалтер",
      "Зарплата и кадры",
      "Банк и касса",
      " иван",
      "иван",
      "abcdefg",
      "абвгде",
      "😀 emoji",
      "x".repeat(500),
      "Ёлка".repeat(60),
    ];
    const letters = "abcxyzABCабвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВЯ -_0123456789";
    let seed = 7;
    for (let n = 0; n < 300; n++) {
      let name = "";
      const length = n % 40;
      for (let i = 0; i < length; i++) {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        name += letters[seed % letters.length];
      }
      names.push(name);
    }
    for (const name of names) expect(avatarColor(name), name).toBe(referenceColor(name));
    // The sample has to reach every colour, or it proves little.
    expect(new Set(names.map(avatarColor)).size).toBe(AVATAR_PALETTE.length);
  });
});

describe("Avatar", () => {
  test("takes the letter from the trimmed name and the colour from the untrimmed one", () => {
    render(<Avatar name=" иван" />);
    const avatar = screen.getByText("И");
    expect(avatar.style.background).toBe(toRgb(avatarColor(" иван")));
    expect(avatarColor(" иван")).not.toBe(avatarColor("иван"));
    expect(avatar.style.width).toBe("40px");
    expect(avatar.style.fontSize).toBe("16.8px");
  });

  test.each(["", "   "])("shows '?' for the name %j", (name) => {
    render(<Avatar name={name} size={28} />);
    expect(screen.getByText("?").style.width).toBe("28px");
  });

  test("the head assistant has K on the gradient", () => {
    render(<Avatar name="Kelva AI" head size={36} />);
    expect(screen.getByText("K").style.background).toContain("linear-gradient");
  });
});

function toRgb(hex: string): string {
  const [r, g, b] = [1, 3, 5].map((i) => Number.parseInt(hex.slice(i, i + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
}
