import { useEffect, useRef, useState, type Ref } from 'react';
import gazePicture from '../../assets/care/gaze.png';
import movementPicture from '../../assets/care/movement.png';
import waterPicture from '../../assets/care/water.png';
import restPicture from '../../assets/props/rest.png';
import { Icon } from '../../ui/Icon';
import { Unbroken } from '../../ui/Unbroken';
import { homeAmbienceKinds, type HomeAmbience, type HomeAmbienceKind } from './model';

/** Closes a fan when the pointer goes down anywhere outside its menu. */
function useOutsidePress(open: boolean, close: () => void) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return undefined;
    const onDown = (e: PointerEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) close();
    };
    document.addEventListener('pointerdown', onDown);
    return () => document.removeEventListener('pointerdown', onDown);
  }, [open, close]);
  return ref;
}

// ---- quiet modes ----

export interface QuietChoice {
  readonly label: string;
  readonly run: () => void;
}

export interface QuietMenuProps {
  readonly quiet: boolean;
  readonly label: string;
  readonly choices: readonly QuietChoice[];
}

export function QuietMenu({ quiet, label, choices }: QuietMenuProps) {
  const [open, setOpen] = useState(false);
  const ref = useOutsidePress(open, () => setOpen(false));
  return (
    <div className="scene-menu scene-menu--quiet" ref={ref}>
      <button
        type="button"
        className={`pebble${quiet ? ' is-playing' : ''}`}
        aria-label={quiet ? `当前静默状态：${label}，点击管理或恢复` : '开启会议勿扰、静音或暂停'}
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <Icon name={quiet ? 'pause' : 'bell'} size={16} />
        <span>{quiet ? label : '勿扰'}</span>
      </button>
      {open && (
        <div className="scene-menu__fan" role="group" aria-label="静默与勿扰控制">
          {choices.map((c) => (
            <button
              key={c.label}
              type="button"
              className="stone"
              onClick={() => {
                setOpen(false);
                c.run();
              }}
            >
              <Unbroken text={c.label} />
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

// ---- the scene's sound ----

export interface AmbienceMenuProps {
  readonly pref: HomeAmbience;
  readonly onKind: (kind: HomeAmbienceKind) => void;
  readonly onQuiet: () => void;
  readonly onVolume: (value: number) => void;
}

export function AmbienceMenu({ pref, onKind, onQuiet, onVolume }: AmbienceMenuProps) {
  const [open, setOpen] = useState(false);
  const ref = useOutsidePress(open, () => setOpen(false));
  const playing = pref.enabled ? homeAmbienceKinds.find((k) => k.kind === pref.kind)!.label : null;
  return (
    <div className="scene-menu scene-menu--ambience" ref={ref}>
      <button
        type="button"
        className={`pebble${playing ? ' is-playing' : ''}`}
        aria-label={playing ? `当前陪伴白噪音：${playing}，点击切换` : '打开场景白噪音'}
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        {playing ? (
          <span className="sound-bars" aria-hidden="true">
            <i />
            <i />
            <i />
          </span>
        ) : (
          <Icon name="volume" size={16} />
        )}
        <span>{playing ?? '自然声'}</span>
      </button>
      {open && (
        <div className="scene-menu__fan" role="group" aria-label="选择场景白噪音">
          {homeAmbienceKinds.map((k) => (
            <button
              key={k.kind}
              type="button"
              className="stone"
              aria-pressed={pref.enabled && pref.kind === k.kind}
              onClick={() => onKind(k.kind)}
            >
              {k.label}
            </button>
          ))}
          {pref.enabled && (
            <button
              type="button"
              className="stone stone--quiet"
              onClick={() => {
                onQuiet();
                setOpen(false);
              }}
            >
              静一静
            </button>
          )}
          <label className="scene-menu__volume">
            <span>音量 {pref.volume}%</span>
            <input
              type="range"
              min={0}
              max={100}
              step={5}
              value={pref.volume}
              aria-label="自然声音量"
              onChange={(e) => onVolume(Number(e.currentTarget.value))}
            />
          </label>
        </div>
      )}
    </div>
  );
}

// ---- the dock ----

export interface DockProps {
  readonly hidden: boolean;
  readonly moveRef: Ref<HTMLButtonElement>;
  readonly onWater: () => void;
  readonly onEyes: () => void;
  readonly onMove: (button: HTMLButtonElement) => void;
  readonly onRest: () => void;
}

export function Dock({ hidden, moveRef, onWater, onEyes, onMove, onRest }: DockProps) {
  return (
    <div className={`home-dock${hidden ? ' is-hidden' : ''}`} role="group" aria-label="常用动作">
      <button type="button" className="home-dock__btn" onClick={onWater}>
        <img src={waterPicture} alt="" aria-hidden="true" />
        <span>喝杯水</span>
      </button>
      <button type="button" className="home-dock__btn" onClick={onEyes}>
        <img src={gazePicture} alt="" aria-hidden="true" />
        <span>看向远处</span>
      </button>
      <button type="button" className="home-dock__btn" ref={moveRef} onClick={(e) => onMove(e.currentTarget)}>
        <img src={movementPicture} alt="" aria-hidden="true" />
        <span>活动一下</span>
      </button>
      <button type="button" className="home-dock__btn" onClick={onRest}>
        <img src={restPicture} alt="" aria-hidden="true" />
        <span>休息一会</span>
      </button>
    </div>
  );
}
