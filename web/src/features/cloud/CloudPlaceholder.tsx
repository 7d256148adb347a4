import { useApp } from '../../state/appContext';

export interface CloudSurfaceProps {
  readonly preview: boolean;
  readonly silent: boolean;
}

// The bubble and the receipt window draw nothing until a snapshot arrives.
export function CloudPlaceholder({ preview }: CloudSurfaceProps) {
  const { snap } = useApp();
  if (!snap) return null;
  return <div className="cloud-placeholder" data-preview={preview ? '1' : '0'} />;
}
