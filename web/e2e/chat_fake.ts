// A chat-completions service on 127.0.0.1 for the browser tests: each request
// is recorded and answered by the reply the test scripted, in the wire format
// of an OpenAI-compatible service.

import { createServer, type IncomingHttpHeaders } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface ChatRequest {
  readonly method: string;
  readonly path: string;
  readonly headers: IncomingHttpHeaders;
  readonly body: unknown;
}

export interface ChatAnswer {
  readonly status: number;
  readonly body: unknown;
}

export type Script = (request: ChatRequest) => ChatAnswer;

/** A completion whose one choice says `content`. */
export function completion(content: string): ChatAnswer {
  return {
    status: 200,
    body: {
      id: 'chatcmpl-test',
      object: 'chat.completion',
      created: 1_700_000_000,
      model: 'test-model',
      choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }],
      usage: { prompt_tokens: 10, completion_tokens: 5, total_tokens: 15 },
    },
  };
}

/** The error body such a service sends for a key it does not accept. */
export const badKey: ChatAnswer = {
  status: 401,
  body: { error: { message: 'Incorrect API key provided.', type: 'invalid_request_error', code: 'invalid_api_key' } },
};

export interface ChatFake {
  /** "http://127.0.0.1:PORT" */
  readonly origin: string;
  readonly requests: ChatRequest[];
  /** Replaces the script; every later request is answered by it. */
  script(next: Script): void;
  stop(): Promise<void>;
}

export async function startChatFake(first: Script = () => completion('你好呀，我在这儿陪你。')): Promise<ChatFake> {
  let script = first;
  const requests: ChatRequest[] = [];
  const server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      let body: unknown = text;
      try {
        body = text ? JSON.parse(text) : null;
      } catch {
        // Kept as text: the test sees what arrived.
      }
      const request = { method: req.method ?? '', path: req.url ?? '', headers: req.headers, body };
      requests.push(request);
      let answer: ChatAnswer;
      try {
        answer = script(request);
      } catch (error) {
        answer = { status: 500, body: { error: { message: String(error) } } };
      }
      const out = JSON.stringify(answer.body);
      res.writeHead(answer.status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(out) });
      res.end(out);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    script(next) {
      script = next;
    },
    stop: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

/** The words of a request's messages, to tell the program's tasks apart. */
export function promptOf(request: ChatRequest): string {
  const body = request.body as { messages?: { content?: unknown }[] } | null;
  return (body?.messages ?? []).map((m) => (typeof m.content === 'string' ? m.content : '')).join('\n');
}
