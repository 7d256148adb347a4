import { Icon } from '../../ui/Icon';
import { Unbroken } from '../../ui/Unbroken';
import { RestSceneThumb } from '../../ui/scene/RestSceneThumb';
import type { RestScene } from '../../ui/scene/placement';
import { restDurations, restScenes, type RestDuration, type RestPick, type RestSceneInfo } from './model';
import { SoundPill, type SoundPillState } from './SoundPill';

export interface RestHubProps {
  readonly pick: RestPick;
  readonly scene: RestSceneInfo;
  readonly sceneChosen: boolean;
  readonly durationMin: RestDuration;
  readonly drawerOpen: boolean;
  readonly panelHidden: boolean;
  readonly pureHint: boolean;
  readonly pill: SoundPillState;
  onBackHome(): void;
  onHidePanel(): void;
  onShowPanel(): void;
  onDuration(min: RestDuration): void;
  onStartEyeRest(): void;
  onOffload(): void;
  onLeaveSeat(): void;
  onToggleDrawer(): void;
  onCloseDrawer(): void;
  onChooseScene(id: RestScene): void;
}

function HomeButton({ onClick }: { readonly onClick: () => void }) {
  return (
    <button type="button" className="rest-pill" onClick={onClick} data-first-focus>
      <Icon name="chevron-left" />
      回到小家
    </button>
  );
}

/** The nook's front page: how to rest now, and which room to rest in. */
export function RestHub(props: RestHubProps) {
  const { pick, scene, sceneChosen, durationMin, drawerOpen, panelHidden, pureHint, pill } = props;

  if (panelHidden) {
    return (
      <div className="rest-hub rest-hub--pure">
        <header className="rest-topbar">
          <HomeButton onClick={props.onBackHome} />
          <div className="rest-topbar__end">
            <SoundPill {...pill} />
            <button type="button" className="rest-pill" onClick={props.onShowPanel}>
              <Icon name="chevron-down" />
              唤出面板
            </button>
          </div>
        </header>
        {pureHint ? (
          <p className="rest-hub__pure-hint" role="status">
            只管静静待着 · 轻点画面可唤回面板，按 Esc 回到小家
          </p>
        ) : null}
      </div>
    );
  }

  const showBadge = !!pick.reason && !sceneChosen;
  const greeting = sceneChosen ? scene.whenTitle : pick.greeting;
  const leaveRecommended = pick.recommend === 'leave';

  return (
    <div className="rest-hub">
      <header className="rest-topbar">
        <HomeButton onClick={props.onBackHome} />
        <div className="rest-topbar__end">
          <SoundPill {...pill} />
          <button type="button" className="rest-pill" onClick={props.onHidePanel}>
            <Icon name="chevron-up" />
            收起面板
          </button>
        </div>
      </header>

      <section className="rest-card rest-hub__card" aria-label="休息状态选择">
        {showBadge ? (
          <span className="rest-badge">
            <Unbroken text={pick.reason ?? ''} />
          </span>
        ) : null}
        <h1 className="rest-hub__title">先停下来喘口气。</h1>
        <p className="rest-hub__greeting">{greeting}</p>

        <div className="rest-chips" role="group" aria-label="微休息时长">
          {restDurations.map((d) => (
            <button
              key={d.min}
              type="button"
              className="rest-chip"
              aria-pressed={d.min === durationMin}
              onClick={() => props.onDuration(d.min)}
            >
              <span className="rest-chip__label">
                <Unbroken text={d.label} />
              </span>
              <span className="rest-chip__sub">{d.sub}</span>
            </button>
          ))}
        </div>

        <button
          type="button"
          className="rest-main"
          aria-label={`闭上眼，养会儿神，${scene.title}，${durationMin} 分钟`}
          onClick={props.onStartEyeRest}
        >
          <span className="rest-main__row">
            <Icon name="eye" />
            <span className="rest-main__title">闭上眼，养会儿神</span>
            <span className="rest-main__min">
              <Unbroken text={`${durationMin} 分钟`} />
            </span>
          </span>
          <span className="rest-main__caption">
            <Unbroken text="压暗屏幕不刺眼 · 跟做 3 次长呼气，到点轻声叫你" />
          </span>
        </button>

        <div className="rest-hub__ways">
          <button type="button" className="rest-way" onClick={props.onOffload}>
            <span className="rest-way__title">脑子很乱，先把事搁下</span>
            <span className="rest-way__sub">卡壳或心事停不下来时 · 写半句压在杯垫下，再去平复</span>
          </button>
          <button
            type="button"
            className={`rest-way rest-way--recommended${leaveRecommended ? ' is-now' : ''}`}
            onClick={props.onLeaveSeat}
          >
            {leaveRecommended ? <span className="rest-badge rest-badge--now">此刻推荐</span> : null}
            <span className="rest-way__title">起身离开座位透口气</span>
            <span className="rest-way__sub">久坐发僵或眼酸时 · 给你一件几分钟的真小事，回来重置久坐</span>
          </button>
        </div>
      </section>

      <div className="rest-dock">
        {drawerOpen ? (
          <section className="rest-drawer" role="region" aria-label="切换暖屋声景">
            <header className="rest-drawer__head">
              <span>换一处声景 · 每个地方照顾不同的疲惫</span>
              <button type="button" className="rest-icon-button" aria-label="收起声景抽屉" onClick={props.onCloseDrawer}>
                <Icon name="close" />
              </button>
            </header>
            <div className="rest-drawer__list">
              {restScenes.map((s) => (
                <button
                  key={s.id}
                  type="button"
                  className="rest-drawer__item"
                  aria-pressed={s.id === scene.id}
                  onClick={() => props.onChooseScene(s.id)}
                >
                  <RestSceneThumb scene={s.id} className="rest-drawer__thumb" />
                  <span className="rest-drawer__text">
                    <span className="rest-drawer__title">{s.title}</span>
                    <span className="rest-drawer__tag">{s.tag}</span>
                    <span className="rest-drawer__sub">{s.whenSub}</span>
                  </span>
                </button>
              ))}
            </div>
          </section>
        ) : null}
        <button type="button" className="rest-capsule" aria-expanded={drawerOpen} onClick={props.onToggleDrawer}>
          <RestSceneThumb scene={scene.id} className="rest-capsule__thumb" />
          <span className="rest-capsule__text">
            <span className="rest-capsule__title">
              {scene.title} · {scene.sound}
            </span>
            <span className="rest-capsule__sub">{scene.whenTitle}</span>
          </span>
          <Icon name={drawerOpen ? 'chevron-down' : 'chevron-up'} />
        </button>
      </div>
    </div>
  );
}
