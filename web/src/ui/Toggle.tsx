export interface SwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  /** The switch's accessible name. */
  label: string;
  /** The journal's toolbar uses the small one. */
  size?: "small" | "normal";
}

const SIZES = {
  small: { track: "h-5 w-9", knob: "size-4", on: "left-[18px]" },
  normal: { track: "h-6 w-11", knob: "size-5", on: "left-[22px]" },
};

/** The bare switch; it keeps no state, its owner passes the new value back in. */
export function Switch({ checked, onChange, label, size = "normal" }: SwitchProps) {
  const { track, knob, on } = SIZES[size];
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      onClick={() => onChange(!checked)}
      className={`relative ${track} shrink-0 rounded-full transition-colors duration-150 ${
        checked ? "bg-primary" : "bg-divider"
      }`}
    >
      <span
        className={`absolute top-0.5 ${knob} rounded-full bg-white transition-[left] duration-150 ${
          checked ? on : "left-0.5"
        }`}
      />
    </button>
  );
}

export interface ToggleProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
  hint?: string;
}

/** A labelled switch. */
export function Toggle({ checked, onChange, label, hint }: ToggleProps) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div className="flex flex-col">
        <span className="text-sm text-text-primary">{label}</span>
        {hint && <span className="text-[11px] text-text-tertiary">{hint}</span>}
      </div>
      <Switch checked={checked} onChange={onChange} label={label} />
    </div>
  );
}
