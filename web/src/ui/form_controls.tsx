import type { ReactNode } from 'react';
import { unbrokenCaption } from './Unbroken';

export interface ToggleProps {
  readonly checked: boolean;
  readonly label: string;
  readonly disabled?: boolean;
  readonly onChange: (checked: boolean) => void;
}

/** An on/off switch; its state is announced with its label. */
export function Toggle({ checked, label, disabled = false, onChange }: ToggleProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      className={checked ? 'toggle toggle--on' : 'toggle'}
      disabled={disabled}
      onClick={() => onChange(!checked)}
    >
      <span className="toggle__thumb" aria-hidden="true" />
    </button>
  );
}

export interface SliderProps {
  readonly value: number;
  readonly min: number;
  readonly max: number;
  readonly step?: number;
  readonly format?: (value: number) => string;
  readonly label: string;
  readonly onChange: (value: number) => void;
}

/** A range with its value written beside it. */
export function Slider({ value, min, max, step = 1, format, label, onChange }: SliderProps) {
  const text = format ? format(value) : String(value);
  return (
    <span className="slider">
      <input
        type="range"
        className="slider__input"
        min={min}
        max={max}
        step={step}
        value={value}
        aria-label={label}
        aria-valuetext={format ? text : undefined}
        onChange={(e) => onChange(Number(e.currentTarget.value))}
      />
      <span className="slider__value">{unbrokenCaption(text)}</span>
    </span>
  );
}

export interface SegmentedOption<T extends string | number> {
  readonly value: T;
  readonly label: string;
}

export interface SegmentedControlProps<T extends string | number> {
  readonly options: readonly SegmentedOption<T>[];
  readonly value: T | null | undefined;
  readonly label: string;
  readonly onChange: (value: T) => void;
}

/** A row of buttons of which the one holding the value is pressed. */
export function SegmentedControl<T extends string | number>({
  options,
  value,
  label,
  onChange,
}: SegmentedControlProps<T>) {
  return (
    <div className="segmented" role="group" aria-label={label}>
      {options.map((option) => {
        const active = option.value === value;
        return (
          <button
            key={String(option.value)}
            type="button"
            className={active ? 'segmented__option segmented__option--active' : 'segmented__option'}
            aria-pressed={active}
            onClick={() => onChange(option.value)}
          >
            {unbrokenCaption(option.label)}
          </button>
        );
      })}
    </div>
  );
}

export interface FieldProps {
  readonly label: ReactNode;
  readonly children: ReactNode;
  readonly helper?: ReactNode;
  readonly error?: ReactNode;
}

/** A label above its control; an error takes the helper's place. The label
 * wraps the control, so a single input is named by it. */
export function Field({ label, children, helper, error }: FieldProps) {
  return (
    <div className={error ? 'field field--error' : 'field'}>
      <label className="field__label">
        <span className="field__label-text">{label}</span>
        {children}
      </label>
      {error ? (
        <p className="field__error" role="alert">
          {unbrokenCaption(error)}
        </p>
      ) : helper ? (
        <p className="field__helper">{unbrokenCaption(helper)}</p>
      ) : null}
    </div>
  );
}

export interface SettingRowProps {
  readonly label: ReactNode;
  readonly helper?: ReactNode;
  readonly error?: ReactNode;
  readonly control: ReactNode;
}

export function SettingRow({ label, helper, error, control }: SettingRowProps) {
  return (
    <div className={error ? 'setting-row setting-row--error' : 'setting-row'}>
      <div className="setting-row__text">
        <div className="setting-row__label">{label}</div>
        {helper ? <p className="setting-row__helper">{unbrokenCaption(helper)}</p> : null}
        {error ? (
          <p className="setting-row__error" role="alert">
            {unbrokenCaption(error)}
          </p>
        ) : null}
      </div>
      <div className="setting-row__control">{control}</div>
    </div>
  );
}
