// Loading hooks shared by the workspace and the screens. They take plain functions and know
// nothing of the backend, so every layer above may use them.
export * from "./useHealthWatch";
export * from "./useLoad";
export * from "./useRetryingLoad";
export * from "./useVisibilityRefresh";
