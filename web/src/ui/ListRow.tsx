import type { ReactNode } from "react";

export interface ListRowProps {
  selected: boolean;
  onClick: () => void;
  children: ReactNode;
}

/** One entry of a list whose chosen entry is edited beside it (1С bases, users). */
export function ListRow({ selected, onClick, children }: ListRowProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      className={`flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left transition-colors ${
        selected ? "bg-primary/10" : "hover:bg-primary/5"
      }`}
    >
      {children}
    </button>
  );
}
