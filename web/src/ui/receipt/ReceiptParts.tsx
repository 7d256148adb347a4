// The small drawn parts every receipt paper shares: the rule, the motif in the
// title row, the stamp and the little printer the paper comes out of.

import type { CSSProperties, ReactNode } from 'react';
import type { ReceiptTheme, ReceiptThemeId } from '../../lib/receipt_themes';

/** A 320 × 12 line drawing stretched across the paper. */
export function ReceiptRule({ theme }: { readonly theme: ReceiptTheme }) {
  const r = theme.ruleColor;
  const a = theme.accent;
  const line = (dash: string | undefined, from = 0, to = 320, y = 6, opacity = 1) => (
    <line x1={from} y1={y} x2={to} y2={y} stroke={r} strokeWidth="1" strokeDasharray={dash} opacity={opacity} />
  );
  let body: ReactNode;
  switch (theme.id) {
    case 'waterfront':
      body = <path d={wave()} fill="none" stroke={r} strokeWidth="1.2" />;
      break;
    case 'botanical':
      body = (
        <>
          {line('4 4', 0, 148)}
          {line('4 4', 172, 320)}
          <path d="M160 6 C154 1 149 3 148 6 C152 9 156 9 160 6 Z M160 6 C166 1 171 3 172 6 C168 9 164 9 160 6 Z" fill={a} />
        </>
      );
      break;
    case 'cloudpeak':
      body = (
        <>
          {line('5 3', 0, 142)}
          {line('5 3', 178, 320)}
          <path d="M146 10 L154 3 L160 7 L166 2 L174 10" fill="none" stroke={a} strokeWidth="1.2" />
        </>
      );
      break;
    case 'oldtown':
      body = (
        <>
          {line('6 4', 0, 320, 4.5)}
          {line(undefined, 0, 320, 7.5, 0.6)}
        </>
      );
      break;
    case 'gallery':
      body = (
        <>
          {line(undefined, 0, 152)}
          {line(undefined, 168, 320)}
          <rect x="157" y="3" width="6" height="6" fill={a} />
        </>
      );
      break;
    case 'sunset':
    case 'rainy':
      body = (
        <>
          {line(theme.id === 'sunset' ? '2 4' : '2 4', 0, 148)}
          {line('2 4', 172, 320)}
          {theme.id === 'sunset' ? (
            <circle cx="160" cy="6" r="3.4" fill={a} />
          ) : (
            <g fill={a}>
              <path d="M150 3 q2 3 0 5 q-2 -2 0 -5Z" />
              <path d="M160 2 q2 3 0 5 q-2 -2 0 -5Z" />
              <path d="M170 3 q2 3 0 5 q-2 -2 0 -5Z" />
            </g>
          )}
        </>
      );
      break;
    case 'nightlamp':
    case 'gilded':
      body = (
        <>
          {line(theme.id === 'nightlamp' ? '2 4' : undefined, 0, 144)}
          {line(theme.id === 'nightlamp' ? '2 4' : undefined, 176, 320)}
          <path d={star(160, 6, 4.8)} fill={a} />
          {theme.id === 'gilded' && <path d="M134 6 l3 -3 l3 3 l-3 3Z M180 6 l3 -3 l3 3 l-3 3Z" fill={a} opacity="0.7" />}
        </>
      );
      break;
    default:
      body = line('4 4');
  }
  return (
    <div className="receipt-rule" aria-hidden="true">
      <svg viewBox="0 0 320 12" preserveAspectRatio="none" width="100%" height="12">
        {body}
      </svg>
    </div>
  );
}

function wave(): string {
  let d = 'M0 6';
  for (let x = 0; x < 320; x += 16) d += ` q4 -3.2 8 0 q4 3.2 8 0`;
  return d;
}

/** A four-pointed star path around (cx, cy). */
export function star(cx: number, cy: number, r: number): string {
  const i = r * 0.38;
  return `M${cx} ${cy - r} L${cx + i} ${cy - i} L${cx + r} ${cy} L${cx + i} ${cy + i} L${cx} ${cy + r} L${cx - i} ${cy + i} L${cx - r} ${cy} L${cx - i} ${cy - i} Z`;
}

/** The 84 × 62 motif's drawing; the image export draws the same markup. */
export function motifMarkup(id: ReceiptThemeId, ink: string, accent: string): ReactNode {
  const s = { fill: 'none', stroke: ink, strokeWidth: 1.4, strokeLinecap: 'round', strokeLinejoin: 'round' } as const;
  switch (id) {
    case 'waterfront':
      return (
        <>
          <circle cx="62" cy="16" r="7" fill={accent} opacity="0.35" />
          <path {...s} d="M30 40 L30 14 L44 36 Z M24 40 L50 40 L46 46 L28 46 Z" />
          <path {...s} d="M6 52 q6 -4 12 0 t12 0 t12 0 t12 0 t12 0 t12 0" />
        </>
      );
    case 'botanical':
      return (
        <>
          <path {...s} d="M20 54 C34 40 48 26 66 10" />
          {[0, 1, 2, 3].map((k) => {
            const x = 28 + k * 10;
            const y = 46 - k * 10;
            return <path key={k} d={`M${x} ${y} c-8 -2 -12 -8 -10 -12 c6 0 10 6 10 12 Z M${x} ${y} c6 2 12 0 14 -4 c-6 -3 -12 0 -14 4 Z`} fill={accent} opacity="0.55" />;
          })}
        </>
      );
    case 'cloudpeak':
      return (
        <>
          <path {...s} d="M4 54 L26 26 L38 40 L52 18 L80 54 Z" />
          <path d="M46 22 c0 -6 10 -8 12 -2 c4 -2 10 0 9 5 h-21 Z" fill={accent} opacity="0.35" />
          <path {...s} d="M16 14 q3 -3 6 0 q3 -3 6 0" />
        </>
      );
    case 'oldtown':
      return (
        <>
          <path {...s} d="M18 56 V28 Q42 4 66 28 V56" />
          <path {...s} d="M28 56 V34 Q42 20 56 34 V56" />
          <circle cx="42" cy="20" r="5" fill="none" stroke={accent} strokeWidth="1.4" />
          <path d="M42 17 V20 L44 21" stroke={accent} strokeWidth="1.2" fill="none" />
        </>
      );
    case 'gallery':
      return (
        <>
          <rect {...s} x="14" y="8" width="56" height="44" />
          <rect x="20" y="14" width="44" height="32" fill={accent} opacity="0.12" />
          <path {...s} d="M22 42 L34 28 L42 36 L50 26 L62 42" />
          <circle cx="30" cy="21" r="3" fill={accent} opacity="0.6" />
        </>
      );
    case 'sunset':
      return (
        <>
          <path d="M18 42 A24 24 0 0 1 66 42 Z" fill={accent} opacity="0.35" />
          <path {...s} d="M6 42 H78 M14 49 H70 M24 55 H60" />
          <path {...s} d="M42 10 V4 M22 18 L18 14 M62 18 L66 14" />
        </>
      );
    case 'nightlamp':
      return (
        <>
          <path {...s} d="M36 8 H48 M42 8 V14 M32 18 H52 L50 44 H34 Z M30 48 H54" />
          <circle cx="42" cy="30" r="6" fill={accent} opacity="0.45" />
          <path d="M66 14 a8 8 0 1 1 -8 -8 a6 6 0 0 0 8 8 Z" fill={accent} opacity="0.6" />
          <path d={star(16, 16, 4)} fill={accent} />
        </>
      );
    case 'rainy':
      return (
        <>
          <path {...s} d="M16 30 Q42 4 68 30 Q62 26 55 30 Q48 25 42 30 Q36 25 29 30 Q22 26 16 30 Z" />
          <path {...s} d="M42 30 V50 q0 5 -5 5 q-4 0 -4 -4" />
          <path d="M14 40 l-2 5 M24 44 l-2 5 M62 40 l-2 5 M72 44 l-2 5" stroke={accent} strokeWidth="1.3" strokeLinecap="round" />
        </>
      );
    case 'gilded':
      return (
        <>
          <circle cx="42" cy="31" r="22" fill="none" stroke={accent} strokeWidth="1.3" strokeDasharray="2 3" />
          <path d={star(42, 31, 12)} fill={accent} opacity="0.75" />
        </>
      );
    default:
      return (
        <>
          <path {...s} d="M24 30 H56 V44 Q56 54 40 54 Q24 54 24 44 Z M56 34 q8 0 8 5 q0 5 -8 5" />
          <path d="M34 22 q-3 -4 0 -8 M42 22 q-3 -4 0 -8 M50 22 q-3 -4 0 -8" fill="none" stroke={accent} strokeWidth="1.3" strokeLinecap="round" />
        </>
      );
  }
}

export function ReceiptMotif({ theme }: { readonly theme: ReceiptTheme }) {
  return (
    <svg className="rc-motif" viewBox="0 0 84 62" width="84" height="62" aria-hidden="true">
      {motifMarkup(theme.id, theme.ruleColor, theme.accent)}
    </svg>
  );
}

/** A tilted stamp in the theme's shape with a small paw print. */
export function ReceiptStamp({ theme, top, main }: { readonly theme: ReceiptTheme; readonly top: string; readonly main: string }) {
  const style = { '--rc-stamp': theme.stampColor, '--rc-stamp-bg': theme.stampBg } as CSSProperties;
  return (
    <div className="receipt-stamp rc-anim rc-stamp" data-stamp-shape={theme.stampShape} style={style} aria-label={`${top} ${main}`}>
      <svg className="rc-paw" viewBox="0 0 12 12" width="12" height="12" aria-hidden="true">
        <ellipse cx="6" cy="8" rx="2.8" ry="2" fill="currentColor" />
        <circle cx="3" cy="4.4" r="1.1" fill="currentColor" />
        <circle cx="6" cy="3.2" r="1.1" fill="currentColor" />
        <circle cx="9" cy="4.4" r="1.1" fill="currentColor" />
      </svg>
      <span className="rc-stamp-top">{top}</span>
      <span className="rc-stamp-main">{main}</span>
    </div>
  );
}

export interface ReceiptPrinterProps {
  readonly printing: boolean;
  readonly compact?: boolean;
  readonly label?: string | null;
  readonly ledColor: string;
  readonly themeName: string;
  readonly isSurprise?: boolean;
}

/** The little printer drawn above the paper; it shakes and blinks while printing. */
export function ReceiptPrinter({ printing, compact, label, ledColor, themeName, isSurprise }: ReceiptPrinterProps) {
  const cls = ['rc-printer', compact ? 'is-compact' : '', printing ? 'is-printing' : ''].filter(Boolean).join(' ');
  return (
    <div className={cls} style={{ '--rc-led': ledColor } as CSSProperties}>
      <span className="rc-printer-screw is-left" aria-hidden="true" />
      <span className="rc-printer-screw is-right" aria-hidden="true" />
      <div className="rc-printer-head">
        <span className="rc-printer-led" aria-hidden="true" />
        <span className="rc-printer-label">
          <b>Vemora</b> · {printing ? '打印中…' : label || '小票打印'}
        </span>
        <span className="rc-printer-theme">{isSurprise ? `✨ ${themeName}` : themeName}</span>
        <span className="rc-printer-knobs" aria-hidden="true">
          <i />
          <i />
        </span>
      </div>
      <div className="rc-printer-slot" aria-hidden="true" />
    </div>
  );
}
