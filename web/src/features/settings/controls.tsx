// Small pieces every settings section uses: the props a working-copy section
// gets, a number field that lets the user clear it while typing, pills and the
// inline error line.

import type { FieldError, Snapshot } from '../../bridge/snapshot';
import { Unbroken, unbrokenCaption } from '../../ui/Unbroken';
import type { Draft } from './settings_model';

export interface EditProps {
  readonly snap: Snapshot;
  readonly draft: Draft;
  /** Applies a change to a fresh copy of the working copy. */
  edit(change: (draft: Draft) => void): void;
  readonly errors: readonly FieldError[];
}

export interface NumberInputProps {
  readonly value: number;
  readonly min: number;
  readonly max: number;
  readonly step: number;
  readonly label: string;
  readonly disabled?: boolean;
  readonly invalid?: boolean;
  onChange(value: number): void;
}

/** A cleared field holds NaN, which the client check reports. */
export function NumberInput({ value, min, max, step, label, disabled, invalid, onChange }: NumberInputProps) {
  return (
    <input
      type="number"
      className="set-number"
      min={min}
      max={max}
      step={step}
      aria-label={label}
      aria-invalid={invalid || undefined}
      disabled={disabled}
      value={Number.isFinite(value) ? value : ''}
      onChange={(e) => onChange(e.currentTarget.value === '' ? Number.NaN : Number(e.currentTarget.value))}
    />
  );
}

export interface PillsProps<T extends string | number> {
  readonly options: readonly { readonly value: T; readonly label: string }[];
  readonly value: T | null | undefined;
  readonly label: string;
  readonly disabled?: boolean;
  onChange(value: T): void;
}

/** A row of small buttons; the one equal to the value is marked. */
export function Pills<T extends string | number>({ options, value, label, disabled, onChange }: PillsProps<T>) {
  return (
    <div className="set-pills" role="group" aria-label={label}>
      {options.map((o) => (
        <button
          key={String(o.value)}
          type="button"
          className={o.value === value ? 'set-pill set-pill--on' : 'set-pill'}
          aria-pressed={o.value === value}
          disabled={disabled}
          onClick={() => onChange(o.value)}
        >
          {unbrokenCaption(o.label)}
        </button>
      ))}
    </div>
  );
}

export function FieldErrorLine({ message }: { readonly message: string | undefined }) {
  return message ? (
    <p className="set-error" role="alert">
      <Unbroken text={message} />
    </p>
  ) : null;
}
