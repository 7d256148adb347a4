import type { InstallNote } from '../../lib/agent_setup';
import { Button } from '../Button';
import './agent.css';

export interface InstallNoteLineProps {
  readonly note: InstallNote;
  onCopy(command: string): void;
}

/** What the last install said; a failure offers its npm command to copy. */
export function InstallNoteLine({ note, onCopy }: InstallNoteLineProps) {
  return (
    <div className={note.ok ? 'agent-note agent-note--ok' : 'agent-note agent-note--failed'} role="status">
      <p className="agent-note__text">{note.text}</p>
      {!note.ok && note.command ? (
        <p className="agent-note__command">
          <code>{note.command}</code>
          <Button kind="ghost" small onClick={() => onCopy(note.command ?? '')}>
            复制命令
          </Button>
        </p>
      ) : null}
    </div>
  );
}
