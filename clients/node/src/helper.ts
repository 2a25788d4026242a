// A running cloudkit-helper and the requests in flight on it: each request
// gets a `req` of its own, and every line that echoes it goes to that request,
// whatever order the helper answers in.
import { HelperError, HelperExitedError } from "./errors";
import { LineChannel, type ChannelExit } from "./line_channel";
import type {
  HelloReply,
  Json,
  Overrides,
  PullEvent,
  PullSummary,
  PushChanges,
  PushReply,
  Reply,
  ResetReply,
} from "./protocol";
import { wellFormed } from "./well_formed";

export interface HelperOptions {
  /** The executable; default: $CLOUDKIT_HELPER, else `cloudkit-helper` on the PATH. */
  executable?: string;
  /** Command-line arguments: a container identifier, `--no-cloudkit`. */
  args?: string[];
  /** Variables added to the host's environment (undefined removes one). */
  env?: { [name: string]: string | undefined };
  cwd?: string;
  /**
   * Lines that answer no request of this client: a `bad-json` or `bad-emit`
   * line (neither carries `req`), or text that is not JSON.
   */
  onStrayLine?: (line: string) => void;
}

interface InFlight {
  req: number;
  onEvent?: (event: Reply) => void;
  resolve: (reply: Reply) => void;
  reject: (error: Error) => void;
}

type State = "running" | "stopping" | "exited";

export class Helper {
  private readonly channel: LineChannel;
  private readonly inFlight = new Map<number, InFlight>();
  private nextReq = 1;
  private state: State = "running";
  private readonly onStrayLine: ((line: string) => void) | undefined;
  private readonly idleWaiters: (() => void)[] = [];

  private constructor(options: HelperOptions) {
    this.onStrayLine = options.onStrayLine;
    const env: NodeJS.ProcessEnv = { ...process.env };
    for (const [name, value] of Object.entries(options.env ?? {})) {
      if (value === undefined) delete env[name];
      else env[name] = value;
    }
    this.channel = new LineChannel(
      {
        executable: options.executable ?? process.env.CLOUDKIT_HELPER ?? "cloudkit-helper",
        args: options.args ?? [],
        env,
        ...(options.cwd !== undefined ? { cwd: options.cwd } : {}),
      },
      (line) => this.takeLine(line),
      (exit) => this.takeExit(exit),
    );
  }

  /** Starts a helper. It is ready for requests at once; send `hello` first. */
  static start(options: HelperOptions = {}): Helper {
    return new Helper(options);
  }

  get pid(): number | undefined {
    return this.channel.pid;
  }

  /** Requests sent and not answered yet. */
  get pending(): number {
    return this.inFlight.size;
  }

  /**
   * The handshake: checks the account and makes sure the zone exists. Resolves
   * also when the account cannot be used (`ok` false, `account` says why);
   * rejects with a HelperError when the reply carries an error word.
   */
  hello(overrides: Overrides = {}): Promise<HelloReply> {
    return this.request({ ...overrides, cmd: "hello" }) as Promise<unknown> as Promise<HelloReply>;
  }

  /**
   * Saves and deletes records in one batch. Resolves with the counts and the
   * records that failed one by one; rejects with a HelperError when the push
   * failed as a whole.
   */
  push(changes: PushChanges, overrides: Overrides = {}): Promise<PushReply> {
    return this.request({ ...overrides, ...changes, cmd: "push" }) as Promise<unknown> as Promise<PushReply>;
  }

  /**
   * Deletes the zone with every record in it, forgets the change token and
   * creates the zone again.
   */
  reset(options: Overrides & { confirm: true }): Promise<ResetReply> {
    return this.request({ ...options, cmd: "reset" }) as Promise<unknown> as Promise<ResetReply>;
  }

  /**
   * The changes since the last complete pull, one event per record, and the
   * summary last. When the pull fails as a whole, the events delivered so far
   * come first and then the iteration throws a HelperError (its `reply` is the
   * summary). The request is sent at once, not when the iteration starts.
   */
  pull(options: Overrides & { dropToken?: boolean } = {}): AsyncIterableIterator<PullEvent | PullSummary> {
    const queue: Reply[] = [];
    let failure: Error | undefined;
    let finished = false;
    let wake: (() => void) | undefined;
    const notify = () => {
      const w = wake;
      wake = undefined;
      w?.();
    };
    this.request({ ...options, cmd: "pull" }, (event) => {
      queue.push(event);
      notify();
    }).then(
      (summary) => {
        queue.push(summary);
        finished = true;
        notify();
      },
      (error: Error) => {
        failure = error;
        finished = true;
        notify();
      },
    );
    async function* lines(): AsyncGenerator<PullEvent | PullSummary> {
      let next = 0;
      for (;;) {
        if (next < queue.length) {
          const item = queue[next];
          queue[next++] = {};  // lets a large note go once it is taken
          yield item as unknown as PullEvent | PullSummary;
          continue;
        }
        if (finished) {
          if (failure) throw failure;
          return;
        }
        await new Promise<void>((resolve) => (wake = resolve));
      }
    }
    return lines();
  }

  /**
   * Sends any request (its `req` is set here) and resolves with its concluding
   * reply, the line that carries `ok`; `onEvent` gets the lines before it.
   * Rejects with a HelperError when that reply carries an error word, and with
   * a HelperExitedError when the helper ends first.
   */
  request(message: { [key: string]: unknown }, onEvent?: (event: Reply) => void): Promise<Reply> {
    if (this.state !== "running") {
      const exit = this.channel.exited;
      return Promise.reject(
        new HelperExitedError(
          this.state === "stopping" ? "the helper is stopping" : "the helper has exited",
          exit?.code ?? null,
          exit?.signal ?? null,
          undefined,
        ),
      );
    }
    const req = this.nextReq++;
    let line: string;
    try {
      // Repaired first: a lone surrogate would make the whole line bad JSON.
      line = JSON.stringify(wellFormed({ ...message, req }));
    } catch (error) {
      return Promise.reject(error);  // a BigInt or a cycle: nothing was sent
    }
    return new Promise<Reply>((resolve, reject) => {
      this.inFlight.set(req, { req, ...(onEvent ? { onEvent } : {}), resolve, reject });
      // A failed write means the helper is gone; its exit answers the request.
      this.channel.write(line).catch(() => undefined);
    });
  }

  /**
   * Waits for the requests in flight, ends the helper's input and waits for
   * it to exit (it exits two seconds after its input ends). Requests sent
   * after this is called are refused.
   */
  async stop(): Promise<ChannelExit> {
    if (this.state === "running") {
      this.state = "stopping";
      while (this.inFlight.size > 0) await new Promise<void>((r) => this.idleWaiters.push(r));
      this.channel.endInput();
    }
    return this.channel.waitForExit();
  }

  /** Ends the helper at once; requests in flight are answered with HelperExitedError. */
  kill(signal: NodeJS.Signals = "SIGTERM"): Promise<ChannelExit> {
    this.channel.kill(signal);
    return this.channel.waitForExit();
  }

  private takeLine(line: string): void {
    let reply: unknown;
    try {
      reply = JSON.parse(line);
    } catch {
      this.onStrayLine?.(line);
      return;
    }
    const req =
      reply !== null && typeof reply === "object" && !Array.isArray(reply)
        ? (reply as Reply).req
        : undefined;
    const entry = typeof req === "number" ? this.inFlight.get(req) : undefined;
    if (entry === undefined) {
      this.onStrayLine?.(line);
      return;
    }
    const message = reply as Reply;
    if (!("ok" in message)) {
      entry.onEvent?.(message);
      return;
    }
    this.inFlight.delete(entry.req);
    if (typeof message.error === "string") entry.reject(new HelperError(message));
    else entry.resolve(message);
    this.wakeIdleWaiters();
  }

  private takeExit(exit: ChannelExit): void {
    this.state = "exited";
    const how = exit.startError
      ? `the helper could not be started (${exit.startError.message})`
      : exit.signal
        ? `the helper was ended by ${exit.signal}`
        : `the helper exited with status ${exit.code}`;
    for (const entry of this.inFlight.values())
      entry.reject(new HelperExitedError(how, exit.code, exit.signal, entry.req as Json));
    this.inFlight.clear();
    this.wakeIdleWaiters();
  }

  private wakeIdleWaiters(): void {
    if (this.inFlight.size > 0) return;
    for (const wake of this.idleWaiters.splice(0)) wake();
  }
}
