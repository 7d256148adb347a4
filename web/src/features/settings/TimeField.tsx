import { useEffect, useState } from 'react';
import { parseClockText } from './settings_model';

export interface TimeFieldProps {
  /** "HH:MM" in 24 hours. */
  readonly value: string;
  readonly label: string;
  onChange(value: string): void;
}

/**
 * A clock time typed as HH:MM in 24 hours. The browser's own time field
 * follows its locale ("09:00 AM" in an English one); this one reads the same
 * everywhere. A time is passed on as soon as it is whole; leaving the field
 * with anything else puts the last good time back.
 */
export function TimeField({ value, label, onChange }: TimeFieldProps) {
  const [text, setText] = useState(value);
  const [editing, setEditing] = useState(false);
  useEffect(() => {
    if (!editing) setText(value);
  }, [value, editing]);
  const whole = parseClockText(text);
  return (
    <input
      type="text"
      className="set-time"
      inputMode="numeric"
      autoComplete="off"
      spellCheck={false}
      maxLength={5}
      placeholder="HH:MM"
      aria-label={label}
      aria-invalid={whole === null ? true : undefined}
      value={text}
      onFocus={() => setEditing(true)}
      onChange={(e) => {
        const next = e.currentTarget.value;
        setText(next);
        const time = parseClockText(next);
        if (time !== null && time !== value) onChange(time);
      }}
      onBlur={() => {
        setEditing(false);
        setText(whole ?? value);
      }}
    />
  );
}
