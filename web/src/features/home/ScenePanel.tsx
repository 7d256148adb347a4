import type { ReactNode, Ref } from 'react';

export type PanelPlace = 'left' | 'right' | 'top' | 'center';

export interface ScenePanelProps {
  readonly label: string;
  readonly place: PanelPlace;
  readonly panelRef: Ref<HTMLDivElement>;
  readonly className?: string;
  readonly children: ReactNode;
}

/** A modal dialog of the home scene, placed near what opened it. */
export function ScenePanel({ label, place, panelRef, className, children }: ScenePanelProps) {
  return (
    <div
      ref={panelRef}
      role="dialog"
      aria-modal="true"
      aria-label={label}
      className={['scene-panel', `scene-panel--${place}`, className ?? ''].filter(Boolean).join(' ')}
    >
      {children}
    </div>
  );
}

export interface PanelHeadProps {
  readonly picture: string;
  readonly title: string;
  readonly onClose: () => void;
}

export function PanelHead({ picture, title, onClose }: PanelHeadProps) {
  return (
    <div className="scene-panel__head">
      <img className="scene-panel__pic" src={picture} alt="" aria-hidden="true" />
      <h2 className="scene-panel__title">{title}</h2>
      <button type="button" className="scene-panel__close" aria-label="关闭" onClick={onClose}>
        ×
      </button>
    </div>
  );
}
