import assert from "node:assert/strict";
import { test } from "node:test";

import { wellFormed, wellFormedString } from "../src";

test("lone surrogates become U+FFFD; pairs and other text stay", () => {
  const cases: [string, string][] = [
    ["plain", "plain"],
    ["\u{1F600}", "\u{1F600}"],
    ["a\uD83D", "a\uFFFD"],
    ["\uDE00b", "\uFFFDb"],
    ["\uDE00\uD83D", "\uFFFD\uFFFD"],
    ["\uD83D\uD83D\uDE00", "\uFFFD\u{1F600}"],
    ["", ""],
  ];
  for (const [input, output] of cases) assert.equal(wellFormedString(input), output, JSON.stringify(input));
});

test("every string and key of a request is repaired, and nothing else changes", () => {
  const request = {
    cmd: "push",
    req: 7,
    notes: [{ name: "n\uD800", fields: { ["t\uDC00"]: "x\uD83D", n: 2, b: true, z: null }, contentAsset: undefined }],
  };
  assert.deepEqual(wellFormed(request), {
    cmd: "push",
    req: 7,
    notes: [{ name: "n\uFFFD", fields: { ["t\uFFFD"]: "x\uFFFD", n: 2, b: true, z: null } }],
  });
  // The line written is then valid UTF-8 JSON without any surrogate escape.
  assert.doesNotMatch(JSON.stringify(wellFormed(request)), /\\ud[89a-f]/i);
});
