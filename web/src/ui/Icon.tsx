import { iconSet, type IconName } from './icon_set';

export interface IconProps {
  readonly name: IconName;
  /** Pixels; 20 unless given. */
  readonly size?: number;
  readonly filled?: boolean;
  readonly className?: string;
}

/** A line icon in the current text colour. Icons only decorate: the control
 * that holds one carries the words, so assistive technology never reads it. */
export function Icon({ name, size = 20, filled = false, className }: IconProps) {
  return (
    <svg
      className={className ? `icon ${className}` : 'icon'}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill={filled ? 'currentColor' : 'none'}
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {iconSet[name].map((d) => (
        <path key={d} d={d} />
      ))}
    </svg>
  );
}
