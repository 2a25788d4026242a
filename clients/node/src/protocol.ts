// The messages of the helper's line protocol, as the helper writes and reads
// them today (docs/protocol.md in the helper's repository describes each key).

/** Any JSON value; `req` is echoed back exactly as it was sent. */
export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

/** A value a host may put in a pushed record's fields. */
export type FieldInput = string | number | boolean | null | Json[] | { [key: string]: Json };

/**
 * A value a pulled record's fields hold. Numbers equal to 0 or 1 come back as
 * booleans, whether they were pushed as booleans or as numbers.
 */
export type FieldOutput = string | number | boolean;

/** Keys that every request may carry; the last value given stays in force. */
export interface Overrides {
  /** Container identifier, such as "iCloud.app.corvantis.notes". */
  container?: string;
  /** Zone name; "Corvantis" until a request names another. */
  zone?: string;
  /** Directory of the change-token files. */
  stateDir?: string;
}

export interface NoteItem {
  /** Record name: not empty. */
  name: string;
  fields: { [key: string]: FieldInput };
  /** The note's text, carried as an attachment (at most 52,428,800 UTF-8 bytes). */
  contentAsset?: string;
}

export interface DocItem {
  name: string;
  fields: { [key: string]: FieldInput };
}

export interface PushChanges {
  notes?: NoteItem[];
  docs?: DocItem[];
  /** Record names to delete. */
  delete?: string[];
}

export type HelloRequest = Overrides & { cmd: "hello"; req?: Json };
export type PullRequest = Overrides & { cmd: "pull"; req?: Json; dropToken?: boolean };
export type PushRequest = Overrides & PushChanges & { cmd: "push"; req?: Json };
export type ResetRequest = Overrides & { cmd: "reset"; req?: Json; confirm: boolean };
export type Request = HelloRequest | PullRequest | PushRequest | ResetRequest;

/** The keys of a failure that came from the cloud or the helper. */
export interface ErrorKeys {
  /** The error word, such as "rate-limited" (see HostAction for what to do). */
  error: string;
  message?: string;
  retryAfterSeconds?: number;
  detail?: string;
}

export type Account =
  | "available"
  | "noAccount"
  | "restricted"
  | "notDetermined"
  | "temporarilyUnavailable"
  | "unknown"
  | "unavailableWithError"
  | "protocolOnly";

export interface HelloReply {
  req?: Json;
  ok: boolean;
  account: Account;
  /** Absent only when the account check itself failed. */
  zoneReady?: boolean;
  /** On success (and in protocol-only mode): the container and zone in use. */
  container?: string;
  zone?: string;
  protocolOnly?: true;
  /** Web backend without a signed-in user: where the user signs in. */
  signInURL?: string;
  error?: string;
  message?: string;
  retryAfterSeconds?: number;
  detail?: string;
}

export interface NoteEvent {
  req?: Json;
  kind: "note" | "doc";
  name: string;
  fields: { [key: string]: FieldOutput };
}

export interface DeletedEvent {
  req?: Json;
  kind: "deleted";
  name: string;
}

export interface RecordErrorEvent {
  req?: Json;
  kind: "error";
  name: string;
  error: string;
}

export type PullEvent = NoteEvent | DeletedEvent | RecordErrorEvent;

export interface PullSummary {
  req?: Json;
  ok: boolean;
  /** Changed and deleted records delivered (record errors of the service not counted). */
  count: number;
  /** True when the service has more changes: pull again. */
  hasMore: boolean;
  /** True when the pull started from a stored change token. */
  incremental: boolean;
  protocolOnly?: true;
  error?: string;
  message?: string;
  retryAfterSeconds?: number;
  detail?: string;
}

export interface FailureEntry {
  name: string;
  reason: string;
  op?: "delete";
  detail?: string;
}

export interface PushReply {
  req?: Json;
  ok: boolean;
  /** Absent when the push failed as a whole (then `error` is set). */
  saved?: number;
  deleted?: number;
  failed: FailureEntry[];
  malformed: number;
  protocolOnly?: true;
  error?: string;
  message?: string;
  retryAfterSeconds?: number;
  detail?: string;
}

export interface ResetReply {
  req?: Json;
  ok: boolean;
  zoneReset?: boolean;
  protocolOnly?: true;
  error?: string;
  message?: string;
  retryAfterSeconds?: number;
  detail?: string;
}

/** Any line the helper writes. */
export type Reply = { [key: string]: Json };
