import type { MouseEventHandler, ReactNode } from 'react';

export type ButtonKind = 'secondary' | 'primary' | 'ghost' | 'danger';

export interface ButtonProps {
  readonly kind?: ButtonKind;
  readonly small?: boolean;
  readonly block?: boolean;
  readonly disabled?: boolean;
  readonly title?: string;
  readonly ariaLabel?: string;
  readonly autoFocus?: boolean;
  readonly type?: 'button' | 'submit' | 'reset';
  readonly className?: string;
  readonly onClick?: MouseEventHandler<HTMLButtonElement>;
  readonly children?: ReactNode;
}

export function Button({
  kind = 'secondary',
  small = false,
  block = false,
  disabled = false,
  title,
  ariaLabel,
  autoFocus,
  type = 'button',
  className,
  onClick,
  children,
}: ButtonProps) {
  const classes = ['btn', `btn--${kind}`, small ? 'btn--small' : '', block ? 'btn--block' : '', className ?? '']
    .filter(Boolean)
    .join(' ');
  return (
    <button
      type={type}
      className={classes}
      disabled={disabled}
      title={title}
      aria-label={ariaLabel}
      autoFocus={autoFocus}
      onClick={onClick}
    >
      {children}
    </button>
  );
}
