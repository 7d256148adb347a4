import type { CueKind } from './bubble_model';

/** The small drawing beside the otter that hints at what it invites to. */
export function BubbleCue({ kind }: { readonly kind: CueKind }) {
  return (
    <svg className={`cloud-cue cloud-cue--${kind}`} viewBox="0 0 40 40" width={34} height={34} aria-hidden="true" focusable="false">
      {kind === 'steam' && (
        <g fill="none" stroke="currentColor" strokeWidth={2.2} strokeLinecap="round">
          <path className="cloud-cue__wisp" d="M13 30c-3-4 3-6 0-11s2-7 0-10" />
          <path className="cloud-cue__wisp cloud-cue__wisp--2" d="M21 31c-3-4 3-6 0-11s2-7 0-10" />
          <path className="cloud-cue__wisp cloud-cue__wisp--3" d="M29 30c-3-4 3-6 0-11s2-7 0-10" />
        </g>
      )}
      {kind === 'wave' && (
        <g fill="none" stroke="currentColor" strokeWidth={2.2} strokeLinecap="round">
          <path className="cloud-cue__arc" d="M10 12a14 14 0 0 0 0 16" />
          <path className="cloud-cue__arc cloud-cue__arc--2" d="M16 8a20 20 0 0 0 0 24" />
          <circle cx={29} cy={20} r={4.5} fill="currentColor" stroke="none" />
        </g>
      )}
      {kind === 'stretch' && (
        <g fill="none" stroke="currentColor" strokeWidth={2.2} strokeLinecap="round" strokeLinejoin="round">
          <path className="cloud-cue__arc" d="M8 26a13 13 0 0 1 24 0" />
          <path d="M8 26l-1-6M8 26l6-2" />
          <path d="M32 26l1-6M32 26l-6-2" />
        </g>
      )}
      {kind === 'away' && (
        <g fill="currentColor">
          <ellipse className="cloud-cue__step" cx={12} cy={28} rx={3.4} ry={4.6} transform="rotate(-14 12 28)" />
          <ellipse className="cloud-cue__step cloud-cue__step--2" cx={22} cy={19} rx={3.4} ry={4.6} transform="rotate(10 22 19)" />
          <ellipse className="cloud-cue__step cloud-cue__step--3" cx={30} cy={9} rx={3.1} ry={4.2} transform="rotate(-8 30 9)" />
        </g>
      )}
    </svg>
  );
}
