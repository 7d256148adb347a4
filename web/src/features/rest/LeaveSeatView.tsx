import { useEffect, useRef } from 'react';
import { Icon } from '../../ui/Icon';
import { Unbroken } from '../../ui/Unbroken';
import { nearTimeText, type RestMicroAction } from './model';

export interface LeaveState {
  readonly actionIndex: number;
  readonly leaveEndsAt: number | null;
  readonly leaveRemaining: number;
  readonly timedUp: boolean;
  readonly returned: boolean;
}

export interface LeaveSeatViewProps {
  readonly action: RestMicroAction;
  readonly leave: LeaveState;
  onBack(): void;
  onNext(): void;
  onStart(): void;
  onCancel(): void;
  onReturn(): void;
  onBackHome(): void;
}

export const BACK_FOCUS_DELAY_MS = 40;

/** One small real thing away from the screen, then back to a lit lamp. */
export function LeaveSeatView({ action, leave, onBack, onNext, onStart, onCancel, onReturn, onBackHome }: LeaveSeatViewProps) {
  const waiting = leave.leaveEndsAt !== null || leave.timedUp;
  const home = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!leave.returned) return undefined;
    const id = setTimeout(() => home.current?.focus(), BACK_FOCUS_DELAY_MS);
    return () => clearTimeout(id);
  }, [leave.returned]);

  let body;
  if (leave.returned) {
    body = (
      <>
        <p className="rest-leave__kicker">离座归来</p>
        <h1 className="rest-leave__title">回来啦。</h1>
        <p className="rest-leave__line">{action.endLine}</p>
        <p className="rest-leave__reset">已为你重置久坐与用眼计时。</p>
        <div className="rest-leave__actions">
          <button ref={home} type="button" className="rest-button rest-button--primary" onClick={onBackHome}>
            回到小家
          </button>
          <button type="button" className="rest-button" onClick={onBack}>
            留在暖屋再静一会儿
          </button>
        </div>
      </>
    );
  } else if (waiting) {
    body = (
      <>
        <p className="rest-leave__kicker">暖屋留灯守候中</p>
        <h1 className="rest-leave__title">{leave.timedUp ? '时间差不多啦，随时慢慢回来。' : '去吧，桌前的事我替你守着。'}</h1>
        <p className="rest-leave__action">{action.title}</p>
        <p className="rest-leave__status" role="status">
          <Icon name="clock" />
          <Unbroken text={leave.timedUp ? '已满约定时间 · 随时回来' : `留灯守候中 · ${nearTimeText(leave.leaveRemaining)}`} />
        </p>
        <p className="rest-leave__lead">切到别的窗口或锁屏也没关系，灯会一直给你留着。不用带手机，也不用赶时间。</p>
        <div className="rest-leave__actions">
          <button type="button" className="rest-button rest-button--primary" onClick={onReturn} data-first-focus>
            我回来了
          </button>
          <button type="button" className="rest-button" onClick={onCancel}>
            先取消这次
          </button>
        </div>
      </>
    );
  } else {
    body = (
      <>
        <div className="rest-leave__head">
          <span className="rest-badge">
            <Icon name={action.icon} />
            <Unbroken text={`离座微恢复 · 约 ${action.minutes} 分钟`} />
          </span>
          <button type="button" className="rest-link" onClick={onNext}>
            换一件小事
          </button>
        </div>
        <h1 className="rest-leave__title">{action.title}</h1>
        <p className="rest-leave__why">
          <Unbroken text={action.why} />
        </p>
        <p className="rest-leave__lead">{action.lead}</p>
        <div className="rest-leave__actions">
          <button type="button" className="rest-button rest-button--primary" onClick={onStart} data-first-focus>
            好，休息会儿
          </button>
          <button type="button" className="rest-button" onClick={onBack}>
            不，继续奋斗
          </button>
        </div>
      </>
    );
  }

  return (
    <div className="rest-leave">
      <header className="rest-topbar">
        <button type="button" className="rest-pill" onClick={onBack}>
          <Icon name="chevron-left" />
          回暖屋
        </button>
      </header>
      <section className="rest-card rest-leave__card" aria-label="起身离座微恢复">
        {body}
      </section>
    </div>
  );
}
