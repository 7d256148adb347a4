import { Button } from './Button';
import { Character } from './Character';
import { Icon, type IconProps } from './Icon';

export type InlineStateKind = 'loading' | 'error' | 'offline' | 'empty';

export interface InlineStateProps {
  readonly kind: InlineStateKind;
  readonly title: string;
  readonly message?: string;
  readonly action?: { readonly label: string; readonly onClick: () => void };
}

const badgeIcon: Readonly<Record<Exclude<InlineStateKind, 'loading'>, IconProps['name']>> = {
  error: 'alert',
  offline: 'wifi-off',
  empty: 'book',
};

/** Loading placeholders, or a small otter with a word on what is missing. */
export function InlineState({ kind, title, message, action }: InlineStateProps) {
  if (kind === 'loading') {
    return (
      <div className="inline-state inline-state--loading" aria-busy="true" aria-label={title}>
        <div className="inline-state__bar" style={{ height: 56 }} />
        <div className="inline-state__bar" style={{ height: 56 }} />
        <div className="inline-state__bar" style={{ height: 56, width: '70%' }} />
      </div>
    );
  }
  return (
    <div className={`inline-state inline-state--${kind}`} role={kind === 'error' ? 'alert' : 'status'}>
      <Character pose={kind === 'error' ? 'think' : 'peek'} size={72} />
      <span className={`inline-state__badge inline-state__badge--${kind}`}>
        <Icon name={badgeIcon[kind]} size={18} />
      </span>
      <p className="inline-state__title">{title}</p>
      {message ? <p className="inline-state__message">{message}</p> : null}
      {action ? (
        <Button kind="primary" small onClick={action.onClick}>
          {action.label}
        </Button>
      ) : null}
    </div>
  );
}
