import type { Json, Reply } from "./protocol";

/** What a host does about an error word; docs/protocol.md has the same table. */
export type HostAction =
  /** Wait `retryAfterSeconds` (or back off) and send the same request again. */
  | "retry"
  /** The user must sign in (web backend: `hello`'s `signInURL`, or `--sign-in`). */
  | "signIn"
  /** Send `hello` (it creates the zone), then pull with `dropToken` and push again. */
  | "helloThenPullAll"
  /** Pull again; the helper has already forgotten its change token. */
  | "pullAgain"
  /** The request itself is wrong: fix it; sending it again gives the same answer. */
  | "fixRequest"
  /** Nothing the host can do by retrying: report it. */
  | "giveUp";

const actions: { [word: string]: HostAction } = {
  "rate-limited": "retry",
  "service-unavailable": "retry",
  "zone-busy": "retry",
  "network-unavailable": "retry",
  "network-failure": "retry",
  "internal-error": "retry",
  "batch-request-failed": "retry",
  "partial-failure": "retry",
  "asset-error": "retry",
  "asset-unreadable": "pullAgain",
  "server-record-changed": "retry",
  "ckerror-34": "retry",
  "not-authenticated": "signIn",
  "zone-not-found": "helloThenPullAll",
  "user-deleted-zone": "helloThenPullAll",
  "change-token-expired": "pullAgain",
  "bad-json": "fixRequest",
  "unknown-cmd": "fixRequest",
  "confirm-required": "fixRequest",
  "limit-exceeded": "fixRequest",
  "ckerror-12": "fixRequest",
};

/** The action for an error word; words not listed (and new ones) give "giveUp". */
export function hostActionFor(word: string): HostAction {
  return Object.prototype.hasOwnProperty.call(actions, word) ? actions[word] : "giveUp";
}

/** A request the helper answered with an `error` word. */
export class HelperError extends Error {
  /** The error word, such as "rate-limited". */
  readonly code: string;
  /** Seconds to wait before a retry, when the cloud gave a hint. */
  readonly retryAfterSeconds: number | undefined;
  readonly detail: string | undefined;
  /** The concluding reply as the helper wrote it. */
  readonly reply: Reply;
  readonly action: HostAction;

  constructor(reply: Reply) {
    const code = typeof reply.error === "string" ? reply.error : "unknown-error";
    const message = typeof reply.message === "string" ? reply.message : code;
    super(`${code}: ${message}`);
    this.name = "HelperError";
    this.code = code;
    this.retryAfterSeconds =
      typeof reply.retryAfterSeconds === "number" ? reply.retryAfterSeconds : undefined;
    this.detail = typeof reply.detail === "string" ? reply.detail : undefined;
    this.reply = reply;
    this.action = hostActionFor(code);
  }
}

/** The helper ended (or could not be started) before it answered a request. */
export class HelperExitedError extends Error {
  readonly exitCode: number | null;
  readonly signal: string | null;
  /** The `req` of the request left unanswered, when there was one. */
  readonly req: Json | undefined;

  constructor(
    reason: string,
    exitCode: number | null,
    signal: string | null,
    req: Json | undefined,
  ) {
    super(req === undefined ? reason : `${reason} before it answered request ${JSON.stringify(req)}`);
    this.name = "HelperExitedError";
    this.exitCode = exitCode;
    this.signal = signal;
    this.req = req;
  }
}
