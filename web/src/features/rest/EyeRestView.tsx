import { useEffect, useRef, useState } from 'react';
import { cycleFocus } from '../../ui/focusable';
import { Icon } from '../../ui/Icon';
import { Unbroken } from '../../ui/Unbroken';
import { breathCue, clockText, LANDING_MS, nearTimeText, restStage, type RestSceneInfo } from './model';
import type { EyeRestState } from './RestNook';
import { SoundPill, type SoundPillState } from './SoundPill';

/** The end sheet takes the focus this long after the rest ends. */
export const END_FOCUS_DELAY_MS = 40;
export const OFFLOAD_BANNER_MS = 3200;

export interface EyeRestViewProps {
  readonly scene: RestSceneInfo;
  readonly eye: EyeRestState;
  readonly reduced: boolean;
  readonly dimEyeCare: boolean;
  readonly pill: SoundPillState;
  onStop(): void;
  onToggleDim(): void;
  onSkipLanding(): void;
  onClearFromOffload(): void;
  onBackHome(): void;
  onExtend(): void;
  onOtherRest(): void;
}

const RING_R = 19;
const RING_C = 2 * Math.PI * RING_R;

function LandingGuide({
  scene,
  elapsed,
  reduced,
  onSkip,
}: {
  readonly scene: RestSceneInfo;
  readonly elapsed: number;
  readonly reduced: boolean;
  readonly onSkip: () => void;
}) {
  const cue = breathCue(scene.breath, elapsed);
  return (
    <section className="rest-card rest-landing" aria-label="放松呼吸引导">
      <div className={`rest-orb rest-orb--${reduced ? 'still' : cue.phase}`} aria-hidden="true">
        <span className="rest-orb__ring rest-orb__ring--outer" />
        <span className="rest-orb__ring rest-orb__ring--inner" />
        <span className="rest-orb__core" />
      </div>
      <p className="rest-landing__round">
        <Unbroken text={`着陆平复 · 第 ${cue.round} / ${cue.totalRounds} 次深呼气`} />
      </p>
      <p className="rest-landing__cue" aria-live="polite">
        {cue.text}
      </p>
      <p className="rest-landing__line">{scene.landingLine}</p>
      <p className="rest-landing__note">做完这几次就可以彻底闭上眼了，到点会有轻柔风铃叫你</p>
      <button type="button" className="rest-link" onClick={onSkip}>
        跳过引导，直接静听
      </button>
    </section>
  );
}

function ProgressFoot({ scene, eye }: { readonly scene: RestSceneInfo; readonly eye: EyeRestState }) {
  const [peek, setPeek] = useState(false);
  const elapsed = eye.totalMs - eye.remaining;
  const progress = eye.totalMs > 0 ? Math.min(1, Math.max(0, elapsed / eye.totalMs)) : 0;
  const stage = restStage(scene, progress);
  const near = nearTimeText(eye.remaining);
  return (
    <div
      className="rest-foot"
      tabIndex={0}
      aria-label={`当前休息阶段：${stage}，${near}`}
      onMouseEnter={() => setPeek(true)}
      onMouseLeave={() => setPeek(false)}
      onFocus={() => setPeek(true)}
      onBlur={() => setPeek(false)}
    >
      <svg className="rest-foot__ring" width="46" height="46" viewBox="0 0 46 46" aria-hidden="true">
        <circle cx="23" cy="23" r={RING_R} className="rest-foot__track" />
        <circle
          cx="23"
          cy="23"
          r={RING_R}
          className="rest-foot__arc"
          strokeDasharray={`${(progress * RING_C).toFixed(2)} ${RING_C.toFixed(2)}`}
          transform="rotate(-90 23 23)"
        />
      </svg>
      <span className="rest-foot__text" aria-hidden="true">
        <span className="rest-foot__stage">{stage} · 可以放心闭着眼</span>
        <span className="rest-foot__time">
          <Unbroken text={peek ? `剩余 ${clockText(eye.remaining)}` : `${near} · 到点轻声唤你`} />
        </span>
      </span>
    </div>
  );
}

function EndSheet({
  scene,
  eye,
  onBackHome,
  onExtend,
  onOtherRest,
}: {
  readonly scene: RestSceneInfo;
  readonly eye: EyeRestState;
  onBackHome(): void;
  onExtend(): void;
  onOtherRest(): void;
}) {
  const sheet = useRef<HTMLElement>(null);
  const home = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const id = setTimeout(() => home.current?.focus(), END_FOCUS_DELAY_MS);
    return () => clearTimeout(id);
  }, []);
  return (
    <section
      ref={sheet}
      className="rest-card rest-end"
      role="dialog"
      aria-modal="true"
      aria-label="这一次坐到这里"
      onKeyDown={(event) => {
        if (event.key !== 'Tab' || !sheet.current) return;
        event.preventDefault();
        cycleFocus(sheet.current, event.shiftKey);
      }}
    >
      <h2 className="rest-end__title">{scene.endTitle}</h2>
      <p className="rest-end__body">{scene.endBody}</p>
      {eye.eyeTimerReset ? <p className="rest-end__reset">已为你重置本轮用眼计时。</p> : null}
      <div className="rest-end__actions">
        <button ref={home} type="button" className="rest-button rest-button--primary" onClick={onBackHome}>
          回到小家
        </button>
        {!eye.extended ? (
          <button type="button" className="rest-button" onClick={onExtend}>
            再待两分钟
          </button>
        ) : null}
        <button type="button" className="rest-button" onClick={onOtherRest}>
          换个休息方式
        </button>
      </div>
    </section>
  );
}

/** Eyes closed for a few minutes: a short breath to land, then quiet until the chime. */
export function EyeRestView(props: EyeRestViewProps) {
  const { scene, eye, reduced, dimEyeCare, pill } = props;
  const elapsed = eye.totalMs - eye.remaining;
  const landing = !eye.ended && !eye.extended && !eye.landingSkipped && elapsed < LANDING_MS;
  const { onClearFromOffload } = props;

  useEffect(() => {
    if (!eye.fromOffload) return undefined;
    const id = setTimeout(onClearFromOffload, OFFLOAD_BANNER_MS);
    return () => clearTimeout(id);
  }, [eye.fromOffload, onClearFromOffload]);

  return (
    <div className="rest-eye">
      <header className="rest-topbar" inert={eye.ended}>
        <button type="button" className="rest-pill" onClick={props.onStop} data-first-focus>
          <Icon name="chevron-left" />
          结束休息
        </button>
        <span className="rest-badge rest-badge--scene">
          {scene.title} · {scene.tag}
        </span>
        <div className="rest-topbar__end">
          <button type="button" className="rest-pill" aria-pressed={dimEyeCare} onClick={props.onToggleDim}>
            <Icon name={dimEyeCare ? 'moon' : 'sun'} />
            {dimEyeCare ? '微暗护眼：开' : '微暗护眼：关'}
          </button>
          <SoundPill {...pill} />
        </div>
      </header>

      {eye.fromOffload && !eye.ended ? (
        <p className="rest-eye__banner" role="status">
          已替你压在杯垫下了，现在只管呼吸。
        </p>
      ) : null}

      <div className="rest-eye__centre">
        {landing ? <LandingGuide scene={scene} elapsed={elapsed} reduced={reduced} onSkip={props.onSkipLanding} /> : null}
      </div>

      {!eye.ended ? <ProgressFoot scene={scene} eye={eye} /> : null}

      {eye.ended ? (
        <div className="rest-end-layer">
          <EndSheet scene={scene} eye={eye} onBackHome={props.onBackHome} onExtend={props.onExtend} onOtherRest={props.onOtherRest} />
        </div>
      ) : null}
    </div>
  );
}
