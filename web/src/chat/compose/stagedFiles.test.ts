import { expect, test } from "vitest";
import { ApiError } from "../../api";
import { uploadFailureText } from "./stagedFiles";

test.each([
  [
    new ApiError(413, '{"error": "Файл слишком большой: можно не больше 1 МБ"}'),
    "Файл слишком большой: можно не больше 1 МБ",
  ],
  [new ApiError(507, "диск переполнен"), "диск переполнен"],
  [new ApiError(500, ""), "HTTP 500: "],
  // An empty reason is no reason: the failed chip would read as an upload still running.
  [new ApiError(400, '{"error": ""}'), '{"error": ""}'],
  [new ApiError(400, '{"detail": 1}'), '{"detail": 1}'],
  [new TypeError("Failed to fetch"), "Ошибка сети: Failed to fetch"],
])("why the upload failed: %s", (failure, text) => {
  expect(uploadFailureText(failure)).toBe(text);
});
