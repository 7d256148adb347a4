// A command the loopback server refused outright (an answer other than 200
// or 422): the message tells the user, the status and the server's own text
// let a page tell one refusal from another.

export class CommandRefused extends Error {
  constructor(
    readonly command: string,
    readonly status: number,
    /** The server's JSON string, or the start of a body that was none. */
    readonly detail: string,
  ) {
    super(`后端拒绝了命令 ${command}（HTTP ${status}${detail ? `：${detail}` : ''}）`);
    this.name = 'CommandRefused';
  }
}

/**
 * The server was already closing when it answered: the program is ending.
 * For quit_app that is the quit having worked.
 */
export function isShutdownRefusal(error: unknown): boolean {
  return error instanceof CommandRefused && error.status === 503 && error.detail === 'shutting down';
}
