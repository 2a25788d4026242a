// The client driving a real helper, on the embedded local cloud and on the
// web backend through local-cloud-server.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

import {
  Helper,
  HelperError,
  HelperExitedError,
  type NoteEvent,
  type PullEvent,
  type PullSummary,
} from "../src";
import { TestCloud, helperPath, type Backend } from "./support";

async function drain(pull: AsyncIterable<PullEvent | PullSummary>) {
  const events: PullEvent[] = [];
  let summary: PullSummary | undefined;
  for await (const line of pull) {
    if ("ok" in line) summary = line;
    else events.push(line);
  }
  assert.ok(summary, "the pull ended without its summary");
  return { events, summary };
}

// Helpers a test started on each cloud: a test that fails half way must not
// leave them running, or the test process never ends.
const startedOn = new WeakMap<TestCloud, Helper[]>();

async function withCloud(backend: Backend, body: (cloud: TestCloud) => Promise<void>) {
  const cloud = await TestCloud.start(backend);
  startedOn.set(cloud, []);
  try {
    await body(cloud);
  } finally {
    await Promise.all((startedOn.get(cloud) ?? []).map((helper) => helper.kill("SIGKILL")));
    await cloud.close();
  }
}

function start(cloud: TestCloud, device = "a"): Helper {
  const helper = Helper.start({ executable: helperPath, env: cloud.env(device) });
  startedOn.get(cloud)?.push(helper);
  return helper;
}

for (const backend of ["local", "web"] as const) {
  describe(`on the ${backend} backend`, { timeout: 120_000 }, () => {
    test("two devices sync three notes, and a deletion", () =>
      withCloud(backend, async (cloud) => {
        const laptop = start(cloud, "a");
        const phone = start(cloud, "b");
        assert.equal((await laptop.hello()).zoneReady, true);
        assert.equal((await phone.hello()).zoneReady, true);
        const pushed = await laptop.push({
          notes: [
            { name: "n1", fields: { title: "One", content: "first", updatedAt: 1000 } },
            { name: "n2", fields: { title: "Two", pinned: 1 } },
            { name: "n3", fields: { title: "Three" }, contentAsset: "x".repeat(100_000) },
          ],
        });
        assert.deepEqual(pushed, {
          req: pushed.req, ok: true, saved: 3, deleted: 0, failed: [], malformed: 0, malformedItems: [],
        });

        const first = await drain(phone.pull());
        assert.deepEqual(first.events.map((e) => e.name).sort(), ["n1", "n2", "n3"]);
        const byName = new Map(first.events.map((e) => [e.name, e as NoteEvent]));
        assert.equal(byName.get("n2")?.fields.pinned, true);
        assert.equal(byName.get("n3")?.fields.content, "x".repeat(100_000));
        assert.equal(first.summary.count, 3);
        assert.equal(first.summary.incremental, false);

        await laptop.push({ delete: ["n2"] });
        const second = await drain(phone.pull());
        assert.deepEqual(second.events, [{ req: second.summary.req, kind: "deleted", name: "n2" }]);
        assert.equal(second.summary.incremental, true);
        assert.equal((await laptop.stop()).code, 0);
        assert.equal((await phone.stop()).code, 0);
      }));

    test("an account that cannot be used resolves; a failure rejects with its word and retry hint", () =>
      withCloud(backend, async (cloud) => {
        const helper = start(cloud);
        cloud.setFaults({ accountStatus: 3 });
        const noAccount = await helper.hello();  // not an error: ok false and why
        assert.equal(noAccount.ok, false);
        assert.equal(noAccount.account, "noAccount");
        if (backend === "web") assert.match(noAccount.signInURL ?? "", /^http:\/\/127\.0\.0\.1:\d+\/signin/);
        cloud.setFaults(null);
        await helper.hello();
        cloud.setFaults({ rules: [{ op: "modify", code: 7, retryAfter: 30, message: "Slow down" }] });
        await assert.rejects(helper.push({ notes: [{ name: "n", fields: {} }] }), (error) => {
          assert.ok(error instanceof HelperError);
          assert.equal(error.code, "rate-limited");
          assert.equal(error.retryAfterSeconds, 30);
          assert.equal(error.action, "retry");
          assert.equal(error.reply.malformed, 0);
          return true;
        });
        cloud.setFaults({ rules: [{ op: "fetchChanges", code: 6, retryAfter: 2.5, message: "Later" }] });
        const events: unknown[] = [];
        await assert.rejects(
          (async () => {
            for await (const e of helper.pull()) events.push(e);
          })(),
          (error) => {
            assert.ok(error instanceof HelperError);
            assert.equal(error.code, "service-unavailable");
            assert.equal(error.retryAfterSeconds, 2.5);
            assert.equal(error.reply.count, 0);
            return true;
          },
        );
        assert.deepEqual(events, []);
        cloud.setFaults(null);
        await helper.stop();
      }));

    test("a lone surrogate is sent as U+FFFD, and the push is answered", () =>
      withCloud(backend, async (cloud) => {
        const helper = start(cloud);
        await helper.hello();
        const cut = "Trip \u{1F600}".slice(0, -1);  // half an emoji
        const pushed = await helper.push({ notes: [{ name: "cut", fields: { title: cut } }] });
        assert.equal(pushed.saved, 1);
        const { events } = await drain(helper.pull());
        assert.equal((events[0] as NoteEvent).fields.title, "Trip \uFFFD");
        await helper.stop();
      }));

    test("a helper that dies answers every request in flight with HelperExitedError", () =>
      withCloud(backend, async (cloud) => {
        const helper = start(cloud);
        await helper.hello();
        cloud.setFaults({ rules: [{ op: "fetchChanges", delayMs: 5_000 }, { op: "modify", delayMs: 5_000 }] });
        const pull = helper.pull();
        const push = helper.push({ notes: [{ name: "n", fields: {} }] });
        const pulled = pull.next();
        await new Promise((resolve) => setTimeout(resolve, 300));
        assert.equal(helper.pending, 2);
        const exit = await helper.kill("SIGKILL");
        assert.equal(exit.signal, "SIGKILL");
        for (const answer of [push, pulled]) {
          await assert.rejects(answer, (error) => {
            assert.ok(error instanceof HelperExitedError);
            assert.match(error.message, /ended by SIGKILL before it answered request \d+/);
            return true;
          });
        }
        await assert.rejects(helper.hello(), HelperExitedError);
      }));
  });
}

test("stop() waits for the requests in flight, then the helper exits with 0", async () => {
  const helper = Helper.start({ executable: helperPath, args: ["--no-cloudkit"] });
  const hello = helper.hello();
  const stopped = helper.stop();
  await assert.rejects(helper.pull().next(), HelperExitedError);
  assert.equal((await hello).account, "protocolOnly");
  assert.equal((await stopped).code, 0);
});

test("replies are matched by req whatever their order", async () => {
  const helper = Helper.start({ executable: helperPath, args: ["--no-cloudkit"] });
  const replies = await Promise.all([
    helper.push({ notes: [{ name: "a", fields: {} }], delete: ["x", "y"] }),
    helper.hello({ zone: "Other" }),
    helper.reset({ confirm: true }),
  ]);
  assert.equal(replies[0].deleted, 2);
  assert.equal(replies[1].zone, "Other");
  assert.equal(replies[2].zoneReset, true);
  await helper.stop();
});

test("a request that cannot be written as JSON is refused before it is sent", async () => {
  const helper = Helper.start({ executable: helperPath, args: ["--no-cloudkit"] });
  await assert.rejects(helper.push({ notes: [{ name: "n", fields: { big: 1n as unknown as number } }] }), TypeError);
  assert.equal(helper.pending, 0);
  assert.equal((await helper.hello()).ok, true);
  await helper.stop();
});

test("a helper that cannot be started fails each request clearly", async () => {
  const helper = Helper.start({ executable: "/nonexistent/cloudkit-helper" });
  await assert.rejects(helper.hello(), (error) => {
    assert.ok(error instanceof HelperExitedError);
    assert.match(error.message, /could not be started/);
    return true;
  });
});
