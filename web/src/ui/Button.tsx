import type { ComponentProps } from "react";

export type ButtonVariant = "primary" | "danger" | "soft";

const VARIANTS: Record<ButtonVariant, string> = {
  primary: "bg-primary font-semibold text-text-on-primary enabled:hover:bg-primary-dark",
  danger: "border border-divider font-medium text-danger enabled:hover:bg-danger/10",
  soft:
    "border border-divider font-medium text-text-secondary " +
    "enabled:hover:bg-primary/5 enabled:hover:text-text-primary",
};

export interface ButtonProps extends ComponentProps<"button"> {
  variant?: ButtonVariant;
}

/** Like a plain button it submits a surrounding form unless given another type. */
export function Button({ variant = "soft", className, type = "submit", ...props }: ButtonProps) {
  const classes = `rounded-lg px-3.5 py-2 text-sm transition-colors disabled:opacity-40 ${VARIANTS[variant]}`;
  return (
    <button type={type} {...props} className={className ? `${classes} ${className}` : classes} />
  );
}
