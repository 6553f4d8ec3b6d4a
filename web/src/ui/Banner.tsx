export type BannerTone = "success" | "error" | "info";

const TONES: Record<BannerTone, string> = {
  success: "border-accent-green bg-success-bg text-accent-green",
  error: "border-danger bg-error-bg text-danger",
  info: "border-primary bg-info-bg text-primary",
};

export interface BannerProps {
  /** Any other value is drawn as "info". */
  tone: BannerTone | (string & {});
  text: string;
}

export function Banner({ tone, text }: BannerProps) {
  const known: BannerTone = tone === "success" ? "success" : tone === "error" ? "error" : "info";
  return (
    <div
      role={known === "error" ? "alert" : "status"}
      className={`rounded-md border-l-2 px-3 py-2 text-xs font-medium ${TONES[known]}`}
    >
      {text}
    </div>
  );
}
