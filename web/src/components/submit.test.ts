import { describe, expect, it } from 'vitest';
import { guardSubmit } from './submit';

function deferred() {
  let resolve!: () => void;
  let reject!: (e: Error) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('submit guard', () => {
  it('runs one action at a time, ignoring calls while it runs, and runs again afterwards', async () => {
    const busy: boolean[] = [];
    const calls: string[] = [];
    let gate = deferred();
    const run = guardSubmit(async (what: string) => {
      calls.push(what);
      await gate.promise;
    }, (b) => busy.push(b));
    const first = run('first');
    // The second click comes before any re-render could disable the button.
    expect(await run('second')).toBe(false);
    gate.resolve();
    expect(await first).toBe(true);
    gate = deferred();
    const third = run('third');
    gate.resolve();
    expect(await third).toBe(true);
    expect(calls).toEqual(['first', 'third']);
    expect(busy).toEqual([true, false, true, false]);
  });

  it('frees itself when the action fails and passes the failure on', async () => {
    const gate = deferred();
    let busy = false;
    const run = guardSubmit(() => gate.promise, (b) => (busy = b));
    const failing = run();
    expect(busy).toBe(true);
    gate.reject(new Error('refused'));
    await expect(failing).rejects.toThrow('refused');
    expect(busy).toBe(false);
    expect(await run().catch(() => 'ran again')).toBe('ran again');
  });
});
