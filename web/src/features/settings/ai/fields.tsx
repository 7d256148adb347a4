import type { ReactNode } from 'react';
import { Unbroken, unbrokenCaption } from '../../../ui/Unbroken';

export interface AiFieldProps {
  readonly title: string;
  readonly note?: ReactNode;
  readonly error?: string;
  readonly children: ReactNode;
}

/** A titled field whose controls carry their own names, so a button may sit beside an input. */
export function AiField({ title, note, error, children }: AiFieldProps) {
  return (
    <div className={error ? 'ai-field ai-field--error' : 'ai-field'}>
      <div className="ai-field__title">{title}</div>
      <div className="ai-field__control">{children}</div>
      {error ? (
        <p className="set-error" role="alert">
          <Unbroken text={error} />
        </p>
      ) : note ? (
        <p className="set-caption">{unbrokenCaption(note)}</p>
      ) : null}
    </div>
  );
}

export interface SecretInputProps {
  readonly label: string;
  readonly value: string;
  readonly placeholder: string;
  readonly shown: boolean;
  onShown(shown: boolean): void;
  onChange(value: string): void;
}

/** A masked field for a key or token: no autocompletion, no spell checking, a show/hide button. */
export function SecretInput({ label, value, placeholder, shown, onShown, onChange }: SecretInputProps) {
  return (
    <span className="ai-secret">
      <input
        type={shown ? 'text' : 'password'}
        className="set-textfield ai-input"
        aria-label={label}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        spellCheck={false}
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.currentTarget.value)}
      />
      <button type="button" className="set-pill" aria-pressed={shown} onClick={() => onShown(!shown)}>
        {shown ? '隐藏' : '显示'}
      </button>
    </span>
  );
}

export interface TextInputProps {
  readonly label: string;
  readonly value: string;
  readonly placeholder?: string;
  onChange(value: string): void;
  readonly inputRef?: React.Ref<HTMLInputElement>;
}

export function TextInput({ label, value, placeholder, onChange, inputRef }: TextInputProps) {
  return (
    <input
      ref={inputRef}
      type="text"
      className="set-textfield ai-input"
      aria-label={label}
      spellCheck={false}
      placeholder={placeholder}
      value={value}
      onChange={(e) => onChange(e.currentTarget.value)}
    />
  );
}
