import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import type { AiSettings, CareType, FieldError, Settings, WorkMode } from '../../bridge/snapshot';
import { careLabels, careTypes } from '../../lib/care';
import { applyScenePreset, scenePresets } from '../../lib/scene_presets';
import { readStorage, removeStorage, writeStorage } from '../../lib/storage';
import { useApp } from '../../state/appContext';
import { failureText } from '../../state/toasts';
import { Button, CareIconCircle, Character, InlineState, poseImage, Toggle, Unbroken } from '../../ui';
import { AgentStep } from './AgentStep';
import {
  aiWithoutAgent,
  clampStep,
  DEFAULT_NICKNAME,
  DRAFT_KEY,
  finishFromStep2,
  finishFromStep3,
  finishingCheck,
  firstRunDraft,
  freshDraft,
  NAME_LIMIT,
  nameLength,
  skipFromStep1,
  STEP_KEY,
  trimmedName,
  type OnboardingDraft,
  type Step2Finish,
} from './onboarding_model';
import './onboarding.css';

export interface OnboardingProps {
  /** Shown again on request after it was completed. */
  readonly replay: boolean;
  /** The replay's first step; absent outside a replay. */
  readonly startStep?: number;
  onClose(): void;
}

const stepLabels = ['1. 草地初遇', '2. 节奏与启动', '3. 本地 AI Agent'];
const rhythmChoices: Readonly<Record<CareType, readonly number[]>> = { water: [45, 60, 90], eyes: [20, 30, 45], movement: [45, 60, 90] };
const cupChoices = [200, 250, 350];
const workModes: readonly { value: WorkMode; label: string; text: string }[] = [
  { value: 'schedule', label: '按作息计划', text: '工作时段才轻轻提醒' },
  { value: 'unlimited', label: '全天陪伴', text: '只要在电脑前都提醒' },
  { value: 'manual', label: '手动模式', text: '由你决定何时开始' },
];
const permissionWords: Readonly<Record<string, string>> = {
  granted: '已允许',
  denied: '已拒绝，可在系统设置开启',
  prompt: '未请求',
  unsupported: '此平台不支持',
};

function Group({ label, children, className }: { label: string; children: ReactNode; className?: string }) {
  return (
    <div role="group" aria-label={label} className={className}>
      {children}
    </div>
  );
}

export function Onboarding({ replay, startStep, onClose }: OnboardingProps) {
  const { snap, invoke, act, toast, go } = useApp();
  const [draft, setDraft] = useState<OnboardingDraft | null>(null);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [finished, setFinished] = useState(false);
  const [named, setNamed] = useState(false);
  const [fieldErrors, setFieldErrors] = useState<FieldError[]>([]);
  const settingsRef = useRef<Settings | null>(null);
  settingsRef.current = snap?.settings ?? null;
  const hasSnap = snap !== null;

  // The draft starts once a snapshot is here: a replay from the saved
  // settings at its step, a first run from what storage kept.
  useEffect(() => {
    const settings = settingsRef.current;
    if (!settings) return;
    const start = replay
      ? { ...freshDraft(settings, true), step: clampStep(startStep ?? 0) }
      : firstRunDraft(settings, readStorage(DRAFT_KEY), readStorage(STEP_KEY));
    setDraft(start);
    setNamed(trimmedName(start) !== '');
  }, [hasSnap, replay, startStep]);

  // A first run keeps its draft through restarts; a replay never writes.
  useEffect(() => {
    if (!draft || replay || finished) return;
    writeStorage(DRAFT_KEY, JSON.stringify(draft));
    writeStorage(STEP_KEY, String(draft.step));
  }, [draft, replay, finished]);

  const doneOnFirstRun = !replay && snap?.onboardingDone === true;
  useEffect(() => {
    if (doneOnFirstRun) {
      removeStorage(DRAFT_KEY);
      removeStorage(STEP_KEY);
    }
  }, [doneOnFirstRun]);

  const change = useCallback((patch: Partial<OnboardingDraft>) => {
    setDraft((d) => (d ? { ...d, ...patch, step: clampStep(patch.step ?? d.step) } : d));
  }, []);

  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  useEffect(() => {
    if (!replay) return undefined;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.key !== 'Escape') return;
      event.preventDefault();
      onCloseRef.current();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [replay]);

  if (!snap || !draft) {
    return (
      <div className="onboarding-layer">
        <InlineState kind="loading" title="正在加载" />
      </div>
    );
  }
  if (doneOnFirstRun && !finished) return null;

  const saved = snap.settings;
  const name = trimmedName(draft);
  const count = nameLength(draft);
  const tooLong = count > NAME_LIMIT;
  const shownName = name || DEFAULT_NICKNAME;

  const finish = () => {
    if (replay) {
      onClose();
      return;
    }
    removeStorage(DRAFT_KEY);
    removeStorage(STEP_KEY);
    setFinished(true);
  };

  /** Runs a finishing action once at a time. */
  const guarded = async (work: () => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  /** Saves, checks, completes on first run; false when anything stopped it. */
  const saveAndComplete = async (settings: Settings, keepErrors: boolean): Promise<boolean> => {
    let errors: FieldError[];
    try {
      errors = ((await invoke('save_settings', { settings })) ?? []) as FieldError[];
    } catch (error) {
      toast(failureText(error, '操作失败，请重试'), 'error');
      return false;
    }
    if (keepErrors) setFieldErrors(errors.filter((e) => e.path !== 'desktop.launchAtLogin'));
    const check = finishingCheck(errors);
    if (check.toast) toast(check.toast.text, check.toast.kind);
    if (!check.go) return false;
    if (!replay && !(await act('complete_onboarding'))) return false;
    return true;
  };

  const nameIt = () =>
    void guarded(async () => {
      if (tooLong) return;
      if (!(await act('set_nickname', { name }))) return;
      setNamed(true);
      change({ nameOpen: false });
      toast(`以后就叫「${shownName}」啦`, 'success');
    });

  const next1 = () => {
    if (busyRef.current || tooLong) return;
    if (name !== '' && name !== saved.nickname) void act('set_nickname', { name });
    change({ step: 1 });
  };

  const skip1 = () =>
    void guarded(async () => {
      if (tooLong) return;
      if (!(replay && shownName === saved.nickname) && !(await act('set_nickname', { name }))) return;
      if (replay) {
        finish();
        return;
      }
      if (await saveAndComplete(skipFromStep1(saved, draft), false)) finish();
    });

  const finish2 = (kind: Step2Finish) =>
    void guarded(async () => {
      if (!(await act('set_nickname', { name }))) return;
      if (await saveAndComplete(finishFromStep2(saved, draft, kind), true)) finish();
    });

  /** Step 3's finish with an AI part: a connected agent's settings, or AI off. */
  const finish3 = (ai: AiSettings, agentName: string | null, then?: () => void) =>
    void guarded(async () => {
      if (!(replay && (name === '' || name === saved.nickname)) && !(await act('set_nickname', { name }))) return;
      if (!(await saveAndComplete(finishFromStep3(saved, draft, replay, ai), false))) return;
      if (ai.enabled && ai.agentPreset) toast(`已连接本地 Agent：${agentName || ai.agentPreset}`, 'success');
      finish();
      then?.();
    });
  const withoutAi = aiWithoutAgent(saved, false);

  const askPermission = async () => {
    try {
      const result = await invoke('request_notifications');
      if (result === 'granted') toast('已允许系统通知', 'success');
      else if (result === 'denied') toast('系统拒绝了通知；桌面小水獭提醒仍可用', 'info');
      else if (result === 'unsupported') toast('此系统不支持系统通知，桌面小水獭提醒仍可用', 'info');
      else toast('系统弹窗尚未做出选择，可稍后在设置里再试', 'info');
    } catch (error) {
      toast(failureText(error, '操作失败，请重试'), 'error');
    }
  };

  const setCare = (type: CareType, patch: Partial<OnboardingDraft['care'][CareType]>) =>
    change({ care: { ...draft.care, [type]: { ...draft.care[type], ...patch } }, tuned: true });

  const choosePreset = (id: string) => {
    const applied = applyScenePreset(saved, id);
    const care = {} as OnboardingDraft['care'];
    for (const t of careTypes) care[t] = { ...draft.care[t], ...applied.care[t], enabled: draft.care[t].enabled };
    change({ profile: applied.profile, care, workMode: applied.work.mode, tuned: true });
  };

  const permission = snap.capabilities.notifications;
  // A desktop without a tray icon: the texts send the user to the program itself.
  const noTray = snap.trayHost === 'missing';
  const detectionTag = !saved.privacy.detectionEnabled ? '手动使用' : snap.capabilities.detection === 'available' ? '可用' : '平台不支持';

  const step1 = (
    <div className="ob-step ob-step--meet">
      <section className="ob-speech" aria-label="小水獭的问候">
        <h2 className="ob-title">你好，我会待在草地上陪你</h2>
        <p className="ob-text">
          {(named ? `以后我就叫「${shownName}」啦。` : '点我起个名字。') +
            (noTray
              ? '到点时我会从屏幕角落探头提醒你，随时打开我也能记录。'
              : named
                ? '到点时我会从屏幕角落探头提醒你，点托盘也能随时记录。'
                : '到点时我会从屏幕角落探头提醒你，点托盘也能随时记录喝水和远眺。')}
        </p>
      </section>
      <div className="ob-otter-wrap">
        <button
          type="button"
          className="ob-otter"
          aria-expanded={draft.nameOpen}
          onClick={() => change({ nameOpen: !draft.nameOpen })}
        >
          <img className="ob-otter__img" src={poseImage('welcome').picture} width={132} height={132} alt="草地上招手的小水獭" draggable={false} />
          <span className="ob-otter__pill">{named ? `🦦 ${shownName} · 改名` : '摸摸头，起个名字'}</span>
        </button>
        {draft.nameOpen ? (
          <section className="ob-name" aria-label="给小水獭起名字">
            <p className="ob-caption">给它起个名字，最多 16 字，留空默认叫「我的伙伴」</p>
            <div className="ob-name__row">
              <input
                type="text"
                className="ob-input"
                aria-label="昵称"
                placeholder={DEFAULT_NICKNAME}
                aria-invalid={tooLong || undefined}
                autoFocus
                value={draft.nickname}
                onChange={(e) => change({ nickname: e.currentTarget.value })}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' && !e.nativeEvent.isComposing && !tooLong) nameIt();
                }}
              />
              <span className="ob-caption">
                {count}/{NAME_LIMIT}
              </span>
              <Button kind="primary" small disabled={busy || tooLong} onClick={nameIt}>
                就叫这个
              </Button>
            </div>
            {tooLong ? (
              <p className="ob-error" role="alert">
                <Unbroken text={`昵称最多 16 个可见字符，当前 ${count} 个`} />
              </p>
            ) : null}
          </section>
        ) : null}
      </div>
      <div className="ob-strip" role="group" aria-label="核心陪伴功能一览">
        <div className="ob-feature">
          <strong>桌边轻提醒</strong>
          <span>到点探头提醒喝水、远眺和活动</span>
        </div>
        <div className="ob-feature">
          <strong>暖屋歇一会</strong>
          <span>听白噪音闭眼歇几分钟，期间免打扰</span>
        </div>
        <div className="ob-feature">
          <strong>旅行</strong>
          <span>攒够活力去逛逛，回来带一张小票</span>
        </div>
        <button type="button" className="ob-feature ob-feature--link" disabled={busy || tooLong} onClick={() => change({ step: 2 })}>
          <strong>本地 AI Agent →</strong>
          <span>直接连本机已登录助手，免填 API Key</span>
        </button>
      </div>
      <div className="ob-actions">
        <Button kind="primary" disabled={busy || tooLong} onClick={next1}>
          下一步：设置提醒与开机启动
        </Button>
        <Button kind="ghost" disabled={busy || tooLong} onClick={skip1}>
          {busy ? '正在进入…' : '跳过'}
        </Button>
      </div>
      <p className="ob-caption">
        <Unbroken text="默认已设为远眺 30 分钟 · 活动 60 分钟 · 每杯 250 mL · 开机自动启动" />
      </p>
    </div>
  );

  const step2 = (
    <section className="ob-step" aria-label="设置提醒节奏与启动方式">
      <div className="ob-head">
        <Character pose="welcome" size={72} />
        <div>
          <h2 className="ob-title">设置提醒节奏与启动方式</h2>
          <p className="ob-caption">先选一个贴近你日常的预设，随时可在设置里修改。</p>
        </div>
      </div>
      <Group label="场景预设" className="ob-presets">
        {scenePresets.map((p) => (
          <button
            key={p.id}
            type="button"
            className={p.id === draft.profile ? 'ob-card ob-card--on' : 'ob-card'}
            aria-pressed={p.id === draft.profile}
            onClick={() => choosePreset(p.id)}
          >
            <strong>{p.name}</strong>
            <span className="ob-tag">{p.tag}</span>
            <span className="ob-caption">{p.description}</span>
          </button>
        ))}
      </Group>
      <Group label="提醒节奏卡片" className="ob-rhythms">
        {careTypes.map((type) => {
          const item = draft.care[type];
          const label = careLabels[type];
          const error = fieldErrors.find((e) => e.path === `care.${type}.intervalMin`)?.message;
          return (
            <div key={type} className={item.enabled ? 'ob-rhythm ob-rhythm--on' : 'ob-rhythm'}>
              <div className="ob-rhythm__head">
                <strong>{label}</strong>
                <button
                  type="button"
                  className="ob-switch"
                  aria-pressed={item.enabled}
                  aria-label={`${label}提醒开关`}
                  onClick={() => setCare(type, { enabled: !item.enabled })}
                >
                  {item.enabled ? '开启' : '关闭'}
                </button>
              </div>
              <CareIconCircle type={type} size={44} />
              <p className="ob-caption">
                <Unbroken text={`每 ${item.intervalMin} 分钟${type === 'water' ? ` · ${item.cupMl} mL` : ''}`} />
              </p>
              <Group label={`${label}提醒间隔`} className="ob-pills">
                {rhythmChoices[type].map((n) => (
                  <button
                    key={n}
                    type="button"
                    className={item.intervalMin === n ? 'ob-pill ob-pill--on' : 'ob-pill'}
                    aria-pressed={item.intervalMin === n}
                    disabled={!item.enabled}
                    onClick={() => setCare(type, { intervalMin: n })}
                  >
                    <Unbroken text={`${n}分`} />
                  </button>
                ))}
              </Group>
              {type === 'water' ? (
                <Group label="默认水杯容量" className="ob-pills">
                  {cupChoices.map((n) => (
                    <button
                      key={n}
                      type="button"
                      className={item.cupMl === n ? 'ob-pill ob-pill--on' : 'ob-pill'}
                      aria-pressed={item.cupMl === n}
                      disabled={!item.enabled}
                      onClick={() => setCare(type, { cupMl: n })}
                    >
                      <Unbroken text={`${n}mL`} />
                    </button>
                  ))}
                </Group>
              ) : null}
              {error ? (
                <p className="ob-error" role="alert">
                  {error}
                </p>
              ) : null}
            </div>
          );
        })}
      </Group>
      <Group label="工作时间模式" className="ob-modes">
        {workModes.map((m) => (
          <button
            key={m.value}
            type="button"
            className={draft.workMode === m.value ? 'ob-card ob-card--on' : 'ob-card'}
            aria-pressed={draft.workMode === m.value}
            onClick={() => change({ workMode: m.value, tuned: true })}
          >
            <strong>{m.label}</strong>
            <span className="ob-caption">{m.text}</span>
          </button>
        ))}
      </Group>
      <div className="ob-box">
        <h3 className="ob-box__title">启动与权限设置</h3>
        <div className="ob-line">
          <div>
            <strong>开机启动</strong>
            <p className="ob-caption">
              {noTray ? '开机后在后台待命，到点提醒你喝水和远眺；从应用菜单再次打开就能见到我。' : '开机后静默驻留在托盘，到点提醒你喝水和远眺。'}
            </p>
          </div>
          <Toggle checked={draft.launchAtLogin} label="开机启动" disabled={busy} onChange={(on) => change({ launchAtLogin: on, tuned: true })} />
        </div>
        <div className="ob-line">
          <div>
            <strong>系统通知</strong> <span className="ob-tag">{permissionWords[permission] ?? permission}</span>
            <p className="ob-caption">仅在桌面小水獭提醒不可见时兜底；桌面边缘探头无需系统通知权限。</p>
          </div>
        </div>
        <div className="ob-line">
          <div>
            <strong>电脑活动检测</strong> <span className="ob-tag">{detectionTag}</span>
            <p className="ob-caption">只在本机读取空闲时间，不读取窗口内容、不记录按键、不上传。</p>
          </div>
        </div>
        <div className="ob-actions">
          <Button kind="ghost" small disabled={busy} onClick={() => void askPermission()}>
            请求通知权限
          </Button>
          <Button kind="ghost" small disabled={busy} onClick={() => finish2('manual')}>
            继续手动使用
          </Button>
        </div>
      </div>
      <div className="ob-actions">
        <Button kind="primary" disabled={busy} onClick={() => change({ step: 2 })}>
          下一步：连接本地 AI Agent
        </Button>
        <Button kind="ghost" disabled={busy} onClick={() => change({ step: 0 })}>
          上一步
        </Button>
        <Button kind="ghost" disabled={busy} onClick={() => finish2('save')}>
          {busy ? '进入中…' : '保存并走进草地'}
        </Button>
        <Button kind="ghost" disabled={busy} onClick={() => finish2('skip')}>
          跳过
        </Button>
      </div>
    </section>
  );

  const step3 = (
    <AgentStep
      saved={saved}
      replay={replay}
      busy={busy}
      withoutAi={withoutAi}
      onFinish={finish3}
      onBack={() => change({ step: 1 })}
      onOtherProviders={() => finish3(withoutAi, null, () => go('settings', 'ai'))}
    />
  );

  return (
    <div className="onboarding-layer ob-layer" data-replay={replay ? '1' : '0'} data-step={draft.step}>
      <div className="ob-panel">
        <div className="ob-bar">
          <nav aria-label="新手引导步骤" className="ob-steps">
            {stepLabels.map((label, i) => (
              <button
                key={label}
                type="button"
                className={i === draft.step ? 'ob-steppill ob-steppill--on' : i < draft.step ? 'ob-steppill ob-steppill--done' : 'ob-steppill'}
                aria-current={i === draft.step ? 'step' : undefined}
                onClick={() => change({ step: i })}
              >
                {label}
              </button>
            ))}
          </nav>
          {replay ? (
            <Button kind="ghost" small onClick={onClose}>
              退出引导
            </Button>
          ) : null}
        </div>
        <div className="ob-body">{draft.step === 0 ? step1 : draft.step === 1 ? step2 : step3}</div>
      </div>
    </div>
  );
}
