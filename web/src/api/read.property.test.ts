// @vitest-environment node
import fc from "fast-check";
import { propertyTarget } from "../testing/properties";
import { isRecord, readLoginAnswer, readProfileList } from "./read";

const loose = <T>(right: fc.Arbitrary<T>) => fc.oneof(right, fc.anything());
const login = fc.oneof(
  fc.record(
    { token: loose(fc.string()), user: loose(fc.record({ name: fc.string(), role: fc.string() })) },
    { requiredKeys: [] },
  ),
  fc.anything(),
);
const profile = fc.record({ id: loose(fc.string()), name: fc.string() }, { requiredKeys: [] });
const profiles = fc.oneof(
  fc.record(
    {
      profiles: loose(fc.array(fc.oneof(profile, fc.anything()))),
      active_profile_id: loose(fc.string()),
    },
    { requiredKeys: [] },
  ),
  fc.anything(),
);

propertyTarget("readAnswers", {
  "a sign-in answer is taken exactly when it has a token and a user record": fc.property(
    login,
    (answer) => {
      const read = readLoginAnswer(answer);
      const valid =
        isRecord(answer) &&
        typeof answer.token === "string" &&
        answer.token !== "" &&
        isRecord(answer.user);
      if (!valid) return read === null;
      return read !== null && read.token === answer.token && read.user === answer.user;
    },
  ),
  "the profiles read are the listed ones with a text id, in order": fc.property(
    profiles,
    (answer) => {
      const read = readProfileList(answer);
      const listed = isRecord(answer) && Array.isArray(answer.profiles) ? answer.profiles : [];
      const expected = listed.filter((p) => isRecord(p) && typeof p.id === "string");
      return (
        read.profiles.length === expected.length &&
        read.profiles.every((p, i) => p === expected[i]) &&
        typeof read.active_profile_id === "string" &&
        (!isRecord(answer) ||
          typeof answer.active_profile_id !== "string" ||
          read.active_profile_id === answer.active_profile_id)
      );
    },
  ),
});
