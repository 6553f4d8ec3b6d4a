// The icons in use, each imported on its own so the bundle carries only these. Import icons from
// here rather than from the icon package: that keeps the set (and the bundle) in one place.
// Icons are decorative (hidden from assistive technology); the surrounding button carries the name.
export { default as ArrowLeft } from "lucide-react/icons/arrow-left";
export { default as Bell } from "lucide-react/icons/bell";
export { default as BellOff } from "lucide-react/icons/bell-off";
export { default as Check } from "lucide-react/icons/check";
export { default as ChevronDown } from "lucide-react/icons/chevron-down";
export { default as ChevronUp } from "lucide-react/icons/chevron-up";
export { default as Copy } from "lucide-react/icons/copy";
export { default as FileSpreadsheet } from "lucide-react/icons/file-spreadsheet";
export { default as FileText } from "lucide-react/icons/file-text";
export { default as LogOut } from "lucide-react/icons/log-out";
export { default as MessageSquare } from "lucide-react/icons/message-square";
export { default as Moon } from "lucide-react/icons/moon";
export { default as Paperclip } from "lucide-react/icons/paperclip";
export { default as Printer } from "lucide-react/icons/printer";
export { default as ScrollText } from "lucide-react/icons/scroll-text";
export { default as Search } from "lucide-react/icons/search";
export { default as Send } from "lucide-react/icons/send";
export { default as Settings } from "lucide-react/icons/settings";
export { default as Shield } from "lucide-react/icons/shield";
export { default as Sun } from "lucide-react/icons/sun";
export { default as Trash2 } from "lucide-react/icons/trash-2";
export { default as User } from "lucide-react/icons/user";
export { default as Users } from "lucide-react/icons/users";
export { default as X } from "lucide-react/icons/x";

/** The stroke most uses thin the icons to. */
export const ICON_STROKE = 1.75;
