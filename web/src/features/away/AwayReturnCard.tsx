import { useCallback, useEffect, useRef, useState } from 'react';
import otterPeekPng from '../../assets/otter/otter-peek.png';
import pathNotePng from '../../assets/props/prop-path-note.png';
import type { CommandName } from '../../bridge/commands';
import type { CareType, Snapshot } from '../../bridge/snapshot';
import { awayCapsules, awayChoiceArgs, awayCupMl, awayReturnNote, type AwayChoice } from '../../lib/away';
import { waterConfirmLine } from '../../lib/text';
import { shallowEqual, useAppControls, useSnapSelector } from '../../state/appContext';
import { Icon } from '../../ui/Icon';
import './away-card.css';
import { Unbroken } from '../../ui/Unbroken';

export interface AwayResolved {
  readonly choice: AwayChoice;
  readonly confirmed: boolean;
  readonly types: readonly CareType[];
  readonly amountMl: number | null;
  readonly undoEventId: string | null;
}

export interface AwayReturnCardProps {
  readonly variant?: 'scene' | 'modal';
  /** With a handler the caller says its own line; without one the card shows a toast. */
  readonly onResolved?: (resolved: AwayResolved) => void;
}

function errorText(error: unknown): string {
  if (typeof error === 'string' && error) return error;
  if (error instanceof Error && error.message) return error.message;
  return '记录失败，请重试';
}

function successText(choice: AwayChoice, cup: number): string {
  switch (choice) {
    case 'water':
      return waterConfirmLine(cup);
    case 'both':
      return `已记下喝水 ${cup} mL 和走动一下`;
    case 'movement':
      return '已记下刚才走动了一下';
    default:
      return '已记录离开电脑';
  }
}

/** After an away stretch the back end asks what the user did; this card answers. */
export function AwayReturnCard({ variant = 'scene', onResolved }: AwayReturnCardProps) {
  const { invoke, toast } = useAppControls();
  const asking = useSnapSelector((snap) => !!snap?.away && snap.away.asked && !!snap.away.inferredEventId);
  if (!asking) return null;
  return <AwayReturnCardBody variant={variant} onResolved={onResolved} invoke={invoke} toast={toast} />;
}

interface BodyProps {
  readonly variant: 'scene' | 'modal';
  readonly onResolved?: (resolved: AwayResolved) => void;
  readonly invoke: (cmd: CommandName, args?: Record<string, unknown>) => Promise<unknown>;
  readonly toast: (text: string, kind?: 'info' | 'success' | 'error') => void;
}

// Shown only while the back end asks, so the snapshot is there.
const noteOf = (snap: Snapshot | null) => awayReturnNote(snap!);

function AwayReturnCardBody({ variant, onResolved, invoke, toast }: BodyProps) {
  const [busy, setBusy] = useState(false);
  // Two clicks can land before the disabled buttons are drawn; the ref sees both.
  const busyRef = useRef(false);
  const cup = useSnapSelector((snap) => awayCupMl(snap?.settings.care.water?.cupMl));
  const note = useSnapSelector(noteOf, shallowEqual);
  const eventId = useSnapSelector((snap) => snap?.away?.inferredEventId ?? null);

  const begin = () => {
    if (busyRef.current) return false;
    busyRef.current = true;
    setBusy(true);
    return true;
  };
  const end = () => {
    busyRef.current = false;
    setBusy(false);
  };

  const dismiss = useCallback(() => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    invoke('dismiss_away')
      .catch(() => {
        // The card stays until the back end stops asking.
      })
      .finally(() => {
        busyRef.current = false;
        setBusy(false);
      });
  }, [invoke]);

  const choose = (choice: AwayChoice) => {
    if (!eventId || !begin()) return;
    const args = awayChoiceArgs(choice, cup);
    invoke('resolve_away', { eventId, ...args })
      .then((result) => {
        if (onResolved) {
          const undo = (result as Partial<Snapshot> | null)?.undo;
          onResolved({ choice, ...args, undoEventId: undo?.eventId ?? null });
        } else {
          toast(successText(choice, cup), args.confirmed ? 'success' : 'info');
        }
      })
      .catch((error: unknown) => toast(errorText(error), 'error'))
      .finally(end);
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') dismiss();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [dismiss]);

  const card = (
    <div
      className={[
        'away-card',
        `away-card--${variant}`,
        note.travelling ? 'away-card--note' : 'away-card--home',
      ].join(' ')}
      role="dialog"
      aria-modal={variant === 'modal' ? true : undefined}
      aria-label={note.regionLabel}
      style={variant === 'scene' ? { bottom: 96 } : undefined}
    >
      <div className="away-card__head">
        <img
          className="away-card__picture"
          src={note.travelling ? pathNotePng : otterPeekPng}
          alt=""
          aria-hidden="true"
          draggable={false}
        />
        <div className="away-card__who">
          <p className="away-card__speaker">{note.speaker}</p>
          <p className="away-card__subline">{note.subline}</p>
        </div>
        <button type="button" className="away-card__close" aria-label="稍后补充" disabled={busy} onClick={dismiss}>
          <Icon name="close" size={18} />
        </button>
      </div>
      <p className="away-card__line">
        <Unbroken text={note.line} />
      </p>
      <div className="away-card__capsules" role="group" aria-label="一键记录刚才离开时做的事">
        {awayCapsules.map((capsule) => (
          <button
            key={capsule.choice}
            type="button"
            className={`away-capsule away-capsule--${capsule.style}`}
            disabled={busy}
            onClick={() => choose(capsule.choice)}
          >
            <img className="away-capsule__picture" src={capsule.picture} alt="" aria-hidden="true" draggable={false} />
            <span className="away-capsule__label">{capsule.label}</span>
            {capsule.choice === 'water' ? (
              <span className="away-capsule__amount">
                <Unbroken text={`${cup} mL`} />
              </span>
            ) : null}
          </button>
        ))}
      </div>
      <div className="away-card__foot">
        <button type="button" className="away-card__link" disabled={busy} onClick={() => choose('both')}>
          喝水与走动都做了
        </button>
        <button type="button" className="away-card__link" disabled={busy} onClick={dismiss}>
          先放着，稍后再说
        </button>
      </div>
    </div>
  );

  if (variant !== 'modal') return card;
  return (
    <div
      className="away-card-backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) dismiss();
      }}
    >
      {card}
    </div>
  );
}
