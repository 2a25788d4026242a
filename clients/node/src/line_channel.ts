// The helper as a child process: one line written per request, one line read
// per reply. Knows nothing of requests and replies beyond the line framing.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";

export interface ChannelOptions {
  /** Path of the cloudkit-helper executable. */
  executable: string;
  args?: string[];
  /** The helper's whole environment; the host's own when absent. */
  env?: NodeJS.ProcessEnv;
  cwd?: string;
}

export interface ChannelExit {
  code: number | null;
  signal: string | null;
  /** Set when the helper could not be started at all. */
  startError?: Error;
}

export class LineChannel {
  private readonly child: ChildProcessWithoutNullStreams;
  // The start of a line whose line feed has not come yet, in pieces: a pulled
  // note of many megabytes arrives in many chunks, and joining them as they
  // come would copy the line over and over.
  private pending: string[] = [];
  private readonly exitPromise: Promise<ChannelExit>;
  private exitInfo: ChannelExit | undefined;
  private inputOpen = true;

  /** `onLine` gets every whole line the helper writes, without its line feed. */
  constructor(
    options: ChannelOptions,
    private readonly onLine: (line: string) => void,
    onExit: (exit: ChannelExit) => void,
  ) {
    this.child = spawn(options.executable, options.args ?? [], {
      env: options.env ?? process.env,
      cwd: options.cwd,
      stdio: ["pipe", "pipe", "pipe"],
    });
    this.child.stdout.setEncoding("utf8");
    this.child.stdout.on("data", (chunk: string) => this.takeOutput(chunk));
    // The helper writes nothing there today; drained so that it can never block.
    this.child.stderr.resume();
    // A helper that died leaves writes failing with EPIPE; the exit reports it.
    this.child.stdin.on("error", () => {
      this.inputOpen = false;
    });
    this.exitPromise = new Promise((resolve) => {
      const finish = (exit: ChannelExit) => {
        if (this.exitInfo !== undefined) return;
        this.inputOpen = false;
        // A last line without its line feed may have been cut short by the
        // exit: it is dropped, never handed on as a reply.
        this.pending = [];
        this.exitInfo = exit;
        onExit(exit);
        resolve(exit);
      };
      // A helper that cannot be started has no pid, and may never close.
      this.child.on("error", (error) => {
        if (this.child.pid === undefined) finish({ code: null, signal: null, startError: error });
      });
      // "close" comes after the output has been read to its end.
      this.child.on("close", (code, signal) => finish({ code, signal }));
    });
  }

  get pid(): number | undefined {
    return this.child.pid;
  }

  get exited(): ChannelExit | undefined {
    return this.exitInfo;
  }

  /** Writes one line; resolves once the pipe has taken it (waits while it is full). */
  write(line: string): Promise<void> {
    if (!this.inputOpen) return Promise.reject(new Error("the helper's input is closed"));
    return new Promise((resolve, reject) => {
      this.child.stdin.write(line + "\n", (error) => (error ? reject(error) : resolve()));
    });
  }

  /** Ends the helper's input: it answers what it has read and exits two seconds later. */
  endInput(): void {
    if (!this.inputOpen) return;
    this.inputOpen = false;
    this.child.stdin.end();
  }

  /** Ends the helper at once (SIGTERM): replies not yet written are lost. */
  kill(signal: NodeJS.Signals = "SIGTERM"): void {
    if (this.exitInfo === undefined) this.child.kill(signal);
  }

  waitForExit(): Promise<ChannelExit> {
    return this.exitPromise;
  }

  private takeOutput(chunk: string): void {
    let start = 0;
    for (;;) {
      const end = chunk.indexOf("\n", start);
      if (end < 0) break;
      this.pending.push(chunk.slice(start, end));
      const line = this.pending.length === 1 ? this.pending[0] : this.pending.join("");
      this.pending = [];
      this.onLine(line);
      start = end + 1;
    }
    if (start < chunk.length) this.pending.push(chunk.slice(start));
  }
}
