export * from "./backendState";
export * from "./client";
export * from "./errors";
export * from "./read";
export * from "./shell";
export * from "./token";
export * from "./types";
