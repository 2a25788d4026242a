// JavaScript strings may hold lone surrogates (a title cut in the middle of an
// emoji, say). JSON.stringify writes them as "\ud83d" escapes, which the
// helper refuses as bad JSON without a `req`, so the request would never be
// answered. Each lone surrogate becomes U+FFFD before the line is written, as
// the helper does with invalid UTF-8 bytes.

const loneSurrogate = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

export function wellFormedString(text: string): string {
  return text.replace(loneSurrogate, "\uFFFD");
}

/** A copy of `value` in which every string and every key is well formed. */
export function wellFormed(value: unknown): unknown {
  if (typeof value === "string") return wellFormedString(value);
  if (Array.isArray(value)) return value.map(wellFormed);
  if (value !== null && typeof value === "object") {
    const out: { [key: string]: unknown } = {};
    for (const [key, inner] of Object.entries(value)) {
      if (inner === undefined) continue;
      out[wellFormedString(key)] = wellFormed(inner);
    }
    return out;
  }
  return value;
}
