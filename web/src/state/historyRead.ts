// Reading the care history beyond the frames' window (bridge/historyReads.ts).
// A page asks once, keeps the answer, and asks again when the history
// revision of the snapshot moves; until the next answer arrives it keeps
// showing the last one, and "no answer yet" (null) is never taken for an
// empty answer. A read that fails is not retold in the transport's words
// (they say nothing the user can act on): the page learns only that it
// failed, shows its own line, and asks again when the user says so.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { CommandArgs, CommandName } from '../bridge/commands';
import type { HistoryReadAnswers, HistoryReadArgs, HistoryReadCommand } from '../bridge/historyReads';
import { useAppControls } from './appContext';

/** The snapshot's history revision; null for a snapshot that carries none. */
export type Revision = number | null;

type Invoke = (cmd: CommandName, args?: CommandArgs) => Promise<unknown>;

interface Held<A> {
  readonly answer: A;
  /** The page's revision when the read was sent. */
  readonly askedAt: Revision;
  /** Orders answers: a later read's answer is never replaced by an earlier one's. */
  readonly order: number;
}

function answerRevision(answer: unknown): unknown {
  return answer && typeof answer === 'object' ? (answer as { historyRevision?: unknown }).historyRevision : undefined;
}

/**
 * True when an answer still tells the history as the page knows it: it was
 * asked at the page's revision, or the back end answered at it (a read sent
 * just before a frame may answer from the frame's revision already).
 */
function isCurrent(held: Held<unknown>, revision: Revision): boolean {
  return held.askedAt === revision || (revision !== null && answerRevision(held.answer) === revision);
}

/**
 * Answers of one read command by key, shared by whoever asks: one read per
 * key and revision at a time, the newest answers kept (at most `limit`).
 */
export class ReadCache<A> {
  private readonly held = new Map<string, Held<A>>();
  private readonly asking = new Map<string, { readonly revision: Revision; readonly promise: Promise<A> }>();
  private readonly listeners = new Set<() => void>();
  private order = 0;
  private changes = 0;

  constructor(
    private readonly ask: (key: string) => Promise<A>,
    private readonly limit = 32,
  ) {}

  /** The last answer for `key`, current or not; null before one arrived. */
  peek(key: string): A | null {
    return this.held.get(key)?.answer ?? null;
  }

  /** True when an answer for `key` is held and tells the history at `revision`. */
  current(key: string, revision: Revision): boolean {
    const held = this.held.get(key);
    return held !== undefined && isCurrent(held, revision);
  }

  /** The answer for `key` at `revision`: the held one when current, else the read on its way, else a new read. */
  ensure(key: string, revision: Revision): Promise<A> {
    const held = this.held.get(key);
    if (held && isCurrent(held, revision)) return Promise.resolve(held.answer);
    const asking = this.asking.get(key);
    if (asking && asking.revision === revision) return asking.promise;
    const order = ++this.order;
    const promise = this.ask(key).then(
      (answer) => {
        if (this.asking.get(key)?.promise === promise) this.asking.delete(key);
        const before = this.held.get(key);
        if (!before || before.order < order) {
          this.held.delete(key);
          this.held.set(key, { answer, askedAt: revision, order });
          while (this.held.size > this.limit) this.held.delete(this.held.keys().next().value as string);
          this.changed();
        }
        return answer;
      },
      (error: unknown) => {
        if (this.asking.get(key)?.promise === promise) this.asking.delete(key);
        throw error;
      },
    );
    this.asking.set(key, { revision, promise });
    return promise;
  }

  /** For `useSyncExternalStore`: a number that moves with every answer taken. */
  readonly version = (): number => this.changes;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private changed(): void {
    this.changes += 1;
    for (const listener of [...this.listeners]) listener();
  }
}

/** The days of the diary, read by day key. */
export function dayReadCache(invoke: Invoke): ReadCache<HistoryReadAnswers['read_day_events']> {
  return new ReadCache((dayKey) => invoke('read_day_events', { dayKey }) as Promise<HistoryReadAnswers['read_day_events']>);
}

export interface HistoryRead<A> {
  /** The newest answer held: for the present arguments, or the one before while their read is on its way; null before any. */
  readonly answer: A | null;
  /** The arguments the held answer was read with, as a key. */
  readonly answerKey: string | null;
  /** True while a read is on its way. */
  readonly reading: boolean;
  /** True when the last read of the present arguments failed and none is on its way. */
  readonly failed: boolean;
  /** Reads the present arguments again (after a failure). */
  readonly retry: () => void;
}

/** The key `useHistoryRead` gives the answer of `command` with `args`. */
export function readKey<C extends HistoryReadCommand>(command: C, args: HistoryReadArgs[C]): string {
  return `${command} ${JSON.stringify(args)}`;
}

/**
 * One read for a part of a page: `command` with `args` (null: nothing to
 * read), read again whenever `revision` moves or the arguments change.
 */
export function useHistoryRead<C extends HistoryReadCommand>(
  command: C,
  args: HistoryReadArgs[C] | null,
  revision: Revision,
): HistoryRead<HistoryReadAnswers[C]> {
  const { invoke } = useAppControls();
  const key = args === null ? null : readKey(command, args);
  const [held, setHeld] = useState<{ answer: HistoryReadAnswers[C]; key: string; askedAt: Revision } | null>(null);
  const [reading, setReading] = useState(false);
  // The key whose last read failed.
  const [failedKey, setFailedKey] = useState<string | null>(null);
  // Moved by `retry`, so the same key at the same revision is read again.
  const [attempt, setAttempt] = useState(0);
  const heldRef = useRef(held);
  heldRef.current = held;
  const argsRef = useRef(args);
  argsRef.current = args;
  const sent = useRef(0);

  useEffect(() => {
    const sendArgs = argsRef.current;
    if (key === null || sendArgs === null) return;
    const h = heldRef.current;
    if (h && h.key === key && isCurrent({ answer: h.answer, askedAt: h.askedAt, order: 0 }, revision)) return;
    const n = ++sent.current;
    setReading(true);
    setFailedKey(null);
    invoke(command, sendArgs as unknown as CommandArgs).then(
      (answer) => {
        if (n !== sent.current) return;
        setHeld({ answer: answer as HistoryReadAnswers[C], key, askedAt: revision });
        setReading(false);
      },
      () => {
        if (n !== sent.current) return;
        setFailedKey(key);
        setReading(false);
      },
    );
  }, [invoke, command, key, revision, attempt]);

  const retry = useCallback(() => setAttempt((a) => a + 1), []);
  const failed = key !== null && failedKey === key && !reading;
  return { answer: held?.answer ?? null, answerKey: held?.key ?? null, reading, failed, retry };
}
