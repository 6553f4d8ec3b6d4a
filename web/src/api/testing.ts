// Helpers for the unit tests: a recording fake transport and a fake shell bridge.
import { vi } from "vitest";
import type { FetchImpl } from "./client";

export interface SentRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: RequestInit["body"];
}

export type Answer = { status: number; body: string } | Error;

/** A transport that answers from a queue (the last answer repeats) and records every request. */
export function fakeTransport(...answers: Answer[]) {
  const sent: SentRequest[] = [];
  const fetchImpl: FetchImpl = async (url, init) => {
    sent.push({
      url,
      method: init.method ?? "GET",
      headers: { ...(init.headers as Record<string, string>) },
      body: init.body,
    });
    const answer = answers.length > 1 ? answers.shift() : answers[0];
    if (!answer) throw new Error("no answer queued");
    if (answer instanceof Error) throw answer;
    return new Response(answer.body, { status: answer.status });
  };
  return { fetchImpl, sent };
}

export const ok = (value: unknown = {}) => ({ status: 200, body: JSON.stringify(value) });

/** Installs `window.__HOST__` whose invoke runs `impl`; remove it with `removeShell`. */
export function installShell(impl: (command: string) => unknown) {
  const invoke = vi.fn(async (command: string) => impl(command));
  (window as unknown as { __HOST__?: unknown }).__HOST__ = { core: { invoke } };
  return invoke;
}

export function removeShell() {
  delete (window as unknown as { __HOST__?: unknown }).__HOST__;
}

/** A promise together with the functions that settle it, for answers a test hands out itself. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
