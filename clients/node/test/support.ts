// What the tests share: where the built executables are, and a cloud of the
// test's own (a local store, and for the web backend a local-cloud-server
// serving it) with the environment of each device's helper.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import * as path from "node:path";

export const repoRoot = path.resolve(__dirname, "../../../..");
export const helperPath =
  process.env.CLOUDKIT_HELPER ?? path.join(repoRoot, "build", "cloudkit-helper");
export const serverPath =
  process.env.LOCAL_CLOUD_SERVER ?? path.join(repoRoot, "build", "local-cloud-server");
export const transcriptDir = path.join(repoRoot, "tests", "protocol", "transcripts");

export type Backend = "local" | "web";

const apiToken = "node-test-api-token-0123456789";
const userToken = "node-test-user-token-0123456789";

// Variables of the host's environment that would steer a helper elsewhere.
const helperVariables = [
  "XDG_DATA_HOME",
  "CORVANTIS_ICLOUD_CONTAINER",
  "CORVANTIS_ICLOUD_PROTOCOL_ONLY",
  "CORVANTIS_ICLOUD_BACKEND",
  "CORVANTIS_ICLOUD_WEB_URL",
  "CORVANTIS_ICLOUD_WEB_ENVIRONMENT",
  "CORVANTIS_ICLOUD_WEB_API_TOKEN",
  "CORVANTIS_ICLOUD_WEB_SIGNIN_PORT",
  "CORVANTIS_ICLOUD_WEB_AUTH_TOKEN",
];

export class TestCloud {
  readonly root = mkdtempSync(path.join(tmpdir(), "ck-node-"));
  readonly store = path.join(this.root, "store");
  readonly faultPlan = path.join(this.root, "faults.json");
  private server: ChildProcess | undefined;
  private url = "";

  private constructor(readonly backend: Backend) {}

  static async start(backend: Backend): Promise<TestCloud> {
    const cloud = new TestCloud(backend);
    if (backend === "web") await cloud.startServer();
    return cloud;
  }

  /** The environment of device `device`'s helper: its own state and temporary directories. */
  env(device = "a"): { [name: string]: string | undefined } {
    const tmp = path.join(this.root, `tmp-${device}`);
    mkdirSync(tmp, { recursive: true });
    const env: { [name: string]: string | undefined } = {};
    for (const name of helperVariables) env[name] = undefined;
    Object.assign(env, {
      HOME: this.root,
      TMPDIR: tmp,
      CORVANTIS_ICLOUD_LOCAL_STORE: this.store,
      CORVANTIS_ICLOUD_STATE_DIR: path.join(this.root, `state-${device}`),
      CORVANTIS_ICLOUD_LOCAL_FAULTS: this.faultPlan,
    });
    if (this.backend === "web") {
      Object.assign(env, {
        CORVANTIS_ICLOUD_BACKEND: "web",
        CORVANTIS_ICLOUD_WEB_URL: this.url,
        CORVANTIS_ICLOUD_WEB_API_TOKEN: apiToken,
        CORVANTIS_ICLOUD_WEB_AUTH_TOKEN: userToken,
        // A helper that fell back to the embedded cloud would find nothing here.
        CORVANTIS_ICLOUD_LOCAL_STORE: path.join(this.root, `unused-store-${device}`),
      });
    }
    return env;
  }

  /** The fault plan both backends read before each operation; null removes it. */
  setFaults(plan: object | null): void {
    if (plan === null) rmSync(this.faultPlan, { force: true });
    else writeFileSync(this.faultPlan, JSON.stringify(plan));
  }

  async close(): Promise<void> {
    const server = this.server;
    if (server && server.exitCode === null && server.signalCode === null) {
      const ended = new Promise((resolve) => server.once("close", resolve));
      server.kill("SIGTERM");
      await ended;
    }
    rmSync(this.root, { recursive: true, force: true });
  }

  private async startServer(): Promise<void> {
    const server = spawn(
      serverPath,
      ["--port", "0", "--store", this.store, "--api-token", apiToken, "--user-token", userToken,
        "--faults", this.faultPlan],
      { env: { ...process.env, HOME: this.root }, stdio: ["ignore", "pipe", "inherit"] },
    );
    this.server = server;
    this.url = await new Promise<string>((resolve, reject) => {
      let text = "";
      server.stdout!.setEncoding("utf8");
      server.stdout!.on("data", (chunk: string) => {
        text += chunk;
        const end = text.indexOf("\n");
        if (end >= 0) resolve(text.slice(0, end));
      });
      server.once("error", reject);
      server.once("close", () => reject(new Error("local-cloud-server ended: " + text)));
    });
    // Its later output (the tokens it was given) is not needed.
    server.stdout!.resume();
  }
}

/** Lines as they come, for a test that waits for the next one. */
export class LineQueue {
  private readonly lines: string[] = [];
  private wake: (() => void) | undefined;
  ended = false;

  push = (line: string): void => {
    this.lines.push(line);
    this.wake?.();
  };

  end = (): void => {
    this.ended = true;
    this.wake?.();
  };

  get size(): number {
    return this.lines.length;
  }

  async next(timeoutMs = 60_000): Promise<string | undefined> {
    const deadline = Date.now() + timeoutMs;
    while (this.lines.length === 0 && !this.ended && Date.now() < deadline) {
      await new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, deadline - Date.now());
        this.wake = () => {
          clearTimeout(timer);
          resolve();
        };
      });
      this.wake = undefined;
    }
    return this.lines.shift();
  }
}

/**
 * Nothing when `actual` matches `expected`, in which "<any>", "<string>",
 * "<number>", "<time>" and "<uuid>" stand for values that vary; else where
 * they differ. The same rules as the C++ replay (tests/protocol/transcript.cpp).
 */
export function mismatch(expected: unknown, actual: unknown, where = "reply"): string | undefined {
  if (typeof expected === "string") {
    const placeholder = placeholders[expected];
    if (placeholder) return placeholder(actual) ? undefined : `${where}: ${JSON.stringify(actual)} is not ${expected}`;
  }
  if (Array.isArray(expected) && Array.isArray(actual)) {
    if (expected.length !== actual.length) return `${where} has ${actual.length} items, not ${expected.length}`;
    for (let i = 0; i < expected.length; i++) {
      const m = mismatch(expected[i], actual[i], `${where}[${i}]`);
      if (m) return m;
    }
    return undefined;
  }
  if (isObject(expected) && isObject(actual)) {
    for (const key of Object.keys(expected)) {
      if (!(key in actual)) return `${where}.${key} is missing`;
      const m = mismatch(expected[key], actual[key], `${where}.${key}`);
      if (m) return m;
    }
    for (const key of Object.keys(actual)) if (!(key in expected)) return `${where}.${key} is not expected`;
    return undefined;
  }
  return expected === actual ? undefined : `${where}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`;
}

function isObject(v: unknown): v is { [key: string]: unknown } {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}

const placeholders: { [name: string]: (v: unknown) => boolean } = {
  "<any>": () => true,
  "<string>": (v) => typeof v === "string",
  "<number>": (v) => typeof v === "number",
  "<time>": (v) => typeof v === "number" && v > 1e12,
  "<uuid>": (v) => typeof v === "string" && /^[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}$/.test(v),
};
