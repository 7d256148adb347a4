import { useRef, useState } from 'react';
import type { FieldError, Mutable, Settings, Snapshot } from '../../bridge/snapshot';
import { onlyClockMoved } from '../../lib/clockOnly';
import { applyScenePreset, findScenePreset, scenePresets } from '../../lib/scene_presets';
import { useAppControls, useSnapSelector } from '../../state/appContext';
import { failureText } from '../../state/toasts';
import { Button, Card, Character, Icon, Toggle, Unbroken, type IconName } from '../../ui';
import { tileSummaries, trayStatusLine } from './settings_model';

const tiles: readonly { key: string; label: string; icon: IconName }[] = [
  { key: 'reminders', label: '提醒与杯子', icon: 'droplet' },
  { key: 'notify', label: '托盘与通知', icon: 'bell' },
  { key: 'work', label: '工作时间与日切', icon: 'clock' },
  { key: 'ai', label: 'AI 与理解', icon: 'star' },
  { key: 'privacy', label: '隐私与检测', icon: 'shield' },
  { key: 'access', label: '天色与辅助功能', icon: 'sun' },
  { key: 'data', label: '本地数据', icon: 'folder' },
  { key: 'about', label: '关于小家', icon: 'book' },
];

const wholeSnapshot = (snap: Snapshot | null) => snap;

/**
 * The overview draws the same for `b` as for `a`: only the clock moved, and
 * not across anything it shows (the tray's line ends with a snooze or a
 * mute, the tiles' week turns).
 */
function sameOverview(a: Snapshot | null, b: Snapshot | null): boolean {
  if (a === b) return true;
  if (a === null || b === null || !onlyClockMoved(a, b)) return false;
  if (trayStatusLine(a) !== trayStatusLine(b)) return false;
  const before = tileSummaries(a);
  const after = tileSummaries(b);
  return Object.keys(after).every((key) => before[key] === after[key]) && Object.keys(before).length === Object.keys(after).length;
}

export function OverviewSection() {
  const snap = useSnapSelector(wholeSnapshot, sameOverview);
  if (!snap) throw new Error('snapshot 未就绪');
  const { invoke, toast, go, openOnboarding } = useAppControls();
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const settings = snap.settings;
  const preset = findScenePreset(settings.profile);
  const summaries = tileSummaries(snap);
  // A desktop without a tray icon: nothing here points at the tray.
  const noTray = snap.trayHost === 'missing';

  const shortcut = async (next: Settings, ok: string, fallback: string) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      const errors = ((await invoke('save_settings', { settings: next })) ?? []) as FieldError[];
      if (errors.length === 0) toast(ok, 'success');
      else toast(errors[0]?.message || fallback, 'error');
    } catch (error) {
      toast(failureText(error, fallback), 'error');
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const applyPreset = (id: string) =>
    void shortcut(applyScenePreset(settings, id), `已切换为「${findScenePreset(id).name}」场景预设`, '预设应用失败');
  const setLaunch = (on: boolean) => {
    const next = JSON.parse(JSON.stringify(settings)) as Mutable<Settings>;
    next.desktop.launchAtLogin = on;
    void shortcut(next, on ? `已开启开机启动（在${noTray ? '后台' : '托盘'}静默待命）` : '已关闭开机启动', '保存失败');
  };

  const tray = settings.desktop.trayShowStatus !== false ? `「${trayStatusLine(snap)}」` : '仅显示图标';
  return (
    <>
      <Card className="set-head">
        <div className="set-head__row">
          <Character pose="welcome" size={72} />
          <div className="set-head__words">
            <h2 className="set-head__title">{settings.nickname || '我的伙伴'}的小家收纳</h2>
            <p className="set-caption">
              当前预设：{preset.name} · 桌面模式：{snap.care.modeLabel}
              {noTray ? '' : ` · 托盘${tray}`}
            </p>
            <div className="set-head__actions">
              <Button kind="ghost" small onClick={() => openOnboarding(0)}>
                重看新手引导
              </Button>
              <span className="set-tag">{snap.care.modeLabel}</span>
            </div>
          </div>
        </div>
      </Card>
      <Card title="一键场景预设">
        <p className="set-caption">一键匹配作息、日切时间、声音与文案语气，切换后仍可到各分页继续微调。</p>
        <div className="set-presets" role="group" aria-label="一键场景预设">
          {scenePresets.map((p) => (
            <button
              key={p.id}
              type="button"
              className={p.id === preset.id ? 'set-preset set-preset--on' : 'set-preset'}
              aria-pressed={p.id === preset.id}
              disabled={busy}
              onClick={() => applyPreset(p.id)}
            >
              <span className="set-preset__name">{p.name}</span>
              <span className="set-tag">{p.tag}</span>
              <span className="set-caption">{p.description}</span>
            </button>
          ))}
        </div>
        <div className="set-row">
          <div className="set-row__text">
            <div className="set-row__label">开机启动</div>
            <p className="set-caption">
              {noTray ? '登录后在后台静默待命，到点提醒你；从应用菜单再次打开就能见到我' : '登录后在托盘静默待命，不自动弹出主窗口'}
            </p>
          </div>
          <div className="set-row__control">
            <Toggle checked={settings.desktop.launchAtLogin} label="开机启动（总览快捷）" disabled={busy} onChange={setLaunch} />
          </div>
        </div>
      </Card>
      <Card title="更多设置">
        <div className="set-tiles">
          {tiles.map((tile) => (
            <button key={tile.key} type="button" className="set-tile" onClick={() => go('settings', tile.key)}>
              <Icon name={tile.icon} size={22} />
              <span className="set-tile__words">
                <span className="set-tile__label">{tile.label}</span>
                <span className="set-caption">
                  <Unbroken text={summaries[tile.key]} />
                </span>
              </span>
              <span className="set-tile__more" aria-hidden="true">
                ›
              </span>
            </button>
          ))}
        </div>
      </Card>
      <Card title="本地保存">
        <p className="set-text">所有记录、小票与偏好都由应用安全保存在这台电脑，不会自动上传。</p>
        <p className="set-caption">如需迁移或留存副本，可前往「本地数据」导出备份。</p>
      </Card>
    </>
  );
}
