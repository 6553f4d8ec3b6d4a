import type { ReactNode } from "react";

export interface SectionCardProps {
  title: string;
  children?: ReactNode;
}

export function SectionCard({ title, children }: SectionCardProps) {
  return (
    <section className="flex flex-col gap-3 rounded-lg border border-divider bg-bg-sidebar p-4">
      <h2 className="text-sm font-semibold text-text-primary">{title}</h2>
      {children}
    </section>
  );
}
