import type { ComponentProps, ReactNode } from "react";

/** The look shared by every text field and drop-down list. */
export const INPUT_CLASS =
  "w-full rounded-lg border border-divider bg-bg-input px-3 py-2 text-sm text-text-primary " +
  "placeholder:text-text-tertiary outline-none transition-colors focus:border-primary";

export interface FieldProps {
  label: string;
  hint?: string;
  children: ReactNode;
}

/** A caption over its control; a click on the caption focuses the control. */
export function Field({ label, hint, children }: FieldProps) {
  return (
    // biome-ignore lint/a11y/noLabelWithoutControl: the control comes in as children
    <label className="flex flex-col gap-1">
      <span className="text-xs font-medium text-text-secondary">{label}</span>
      {children}
      {hint && <span className="text-[11px] text-text-tertiary">{hint}</span>}
    </label>
  );
}

export function TextInput({ className, ...props }: ComponentProps<"input">) {
  return <input {...props} className={className ? `${INPUT_CLASS} ${className}` : INPUT_CLASS} />;
}

export function TextArea({ className, ...props }: ComponentProps<"textarea">) {
  const base = `${INPUT_CLASS} resize-y`;
  return <textarea {...props} className={className ? `${base} ${className}` : base} />;
}

export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectInputProps
  extends Omit<ComponentProps<"select">, "value" | "onChange" | "children"> {
  value: string;
  onChange: (value: string) => void;
  options: SelectOption[];
}

export function SelectInput({ value, onChange, options, className, ...props }: SelectInputProps) {
  return (
    <select
      {...props}
      value={value}
      onChange={(e) => onChange(e.target.value)}
      className={className ? `${INPUT_CLASS} ${className}` : INPUT_CLASS}
    >
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}
