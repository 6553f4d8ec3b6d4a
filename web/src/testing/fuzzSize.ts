// A fuzz run tries longer texts and deeper values than the unit suite does. Set before a target's
// module builds its generators, which read the size when they are made.
import fc from "fast-check";

fc.configureGlobal({ baseSize: "medium" });
