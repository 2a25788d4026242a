// The transcripts of tests/protocol/transcripts (shown in docs/protocol.md),
// replayed through the client's line channel against the built helper on the
// embedded local cloud (the format is described in tests/protocol/transcript.h).
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import * as path from "node:path";
import { test } from "node:test";

import { LineChannel, type ChannelExit } from "../src";
import { LineQueue, TestCloud, helperPath, mismatch, transcriptDir } from "./support";

interface Step {
  [key: string]: unknown;
  device?: string;
}

interface Device {
  channel: LineChannel;
  lines: LineQueue;
  exited: Promise<ChannelExit>;
}

function startDevice(cloud: TestCloud, name: string, args: string[], env: object): Device {
  const lines = new LineQueue();
  const merged: NodeJS.ProcessEnv = { ...process.env };
  for (const [key, value] of Object.entries({ ...cloud.env(name), ...env })) {
    if (value === undefined) delete merged[key];
    else merged[key] = value as string;
  }
  let exitedResolve: (exit: ChannelExit) => void = () => undefined;
  const exited = new Promise<ChannelExit>((resolve) => (exitedResolve = resolve));
  const channel = new LineChannel({ executable: helperPath, args, env: merged }, lines.push, (exit) => {
    lines.end();
    exitedResolve(exit);
  });
  return { channel, lines, exited };
}

async function replay(file: string): Promise<void> {
  const [header, ...steps] = readFileSync(path.join(transcriptDir, file), "utf8")
    .split("\n")
    .filter((line) => line !== "")
    .map((line) => JSON.parse(line) as Step);
  const args = (header.args as string[] | undefined) ?? [];
  const env = (header.env as object | undefined) ?? {};
  const cloud = await TestCloud.start("local");
  const devices = new Map<string, Device>();
  const device = (name: string): Device => {
    let d = devices.get(name);
    if (!d) {
      d = startDevice(cloud, name, args, env);
      devices.set(name, d);
    }
    return d;
  };
  const end = async (name: string): Promise<ChannelExit> => {
    const d = device(name);
    d.channel.endInput();
    const exit = await d.exited;
    devices.delete(name);
    assert.equal(d.lines.size, 0, `${file}: device ${name} wrote lines the transcript does not expect`);
    return exit;
  };
  try {
    for (const [index, step] of steps.entries()) {
      const where = `${file} line ${index + 2}`;
      const d = () => device(step.device ?? "a");
      if ("send" in step) {
        await d().channel.write(JSON.stringify(step.send));
      } else if ("sendText" in step) {
        await d().channel.write(step.sendText as string);
      } else if ("expect" in step) {
        const line = await d().lines.next();
        assert.ok(line !== undefined, `${where}: no reply came`);
        const m = mismatch(step.expect, JSON.parse(line));
        assert.equal(m, undefined, `${where}: ${m}\nthe helper wrote ${line}`);
      } else if ("anyOrder" in step) {
        const expected = [...(step.anyOrder as unknown[])];
        while (expected.length > 0) {
          const line = await d().lines.next();
          assert.ok(line !== undefined, `${where}: no reply came`);
          const reply: unknown = JSON.parse(line);
          const at = expected.findIndex((e) => mismatch(e, reply) === undefined);
          assert.notEqual(at, -1, `${where}: unexpected ${line}`);
          expected.splice(at, 1);
        }
      } else if ("faults" in step) {
        cloud.setFaults(step.faults as object | null);
      } else if ("end" in step) {
        const exit = await end(step.device ?? "a");
        assert.equal(exit.code, (step.end as { status: number }).status, `${where}: exit status`);
      } else {
        assert.fail(`${where}: not a transcript step`);
      }
    }
    for (const name of [...devices.keys()]) assert.equal((await end(name)).code, 0);
  } finally {
    for (const d of devices.values()) d.channel.kill("SIGKILL");
    await Promise.all([...devices.values()].map((d) => d.exited));
    await cloud.close();
  }
}

for (const file of readdirSync(transcriptDir).filter((f) => f.endsWith(".jsonl")).sort()) {
  test(`transcript ${file}`, { timeout: 120_000 }, () => replay(file));
}
