import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import type { PreviewAction } from '../../bridge/snapshot';
import { useAppControls } from '../../state/appContext';
import { failureText } from '../../state/toasts';
import { Button, Card, Slider, Toggle, unbrokenCaption } from '../../ui';
import { FieldErrorLine, type EditProps } from './controls';
import { activePebble, cityPebbles, cornerAfterKey, errorAt, storedCity, trayStatusLine, type Corner } from './settings_model';

export const permissionWords: Readonly<Record<string, string>> = {
  granted: '已允许',
  denied: '已拒绝',
  prompt: '未请求',
  unsupported: '不支持',
};

const corners: readonly { value: Corner; label: string; hint: string }[] = [
  { value: 'topLeft', label: '左上', hint: '上半区左侧' },
  { value: 'topRight', label: '右上', hint: '上半区右侧' },
  { value: 'bottomLeft', label: '左下', hint: '下半区左侧' },
  { value: 'bottomRight', label: '右下', hint: '默认，下半区右侧' },
];

const previews: readonly { action: PreviewAction; label: string }[] = [
  { action: 'water', label: '预览喝水' },
  { action: 'gaze', label: '预览远眺' },
  { action: 'movement', label: '预览活动' },
];

function Row({ label, note, control }: { label: ReactNode; note?: ReactNode; control: ReactNode }) {
  return (
    <div className="set-row">
      <div className="set-row__text">
        <div className="set-row__label">{label}</div>
        {note ? <p className="set-caption">{unbrokenCaption(note)}</p> : null}
      </div>
      <div className="set-row__control">{control}</div>
    </div>
  );
}

function TrayPicture({ pill }: { readonly pill: string }) {
  return (
    <span className="set-traybar" aria-hidden="true">
      <span className="set-traybar__dots">
        <i />
        <i />
        <i />
      </span>
      <span className="set-traybar__pill">{pill}</span>
      <span className="set-traybar__clock">14:20</span>
    </span>
  );
}

export function NotifySection({ snap, draft, edit, errors }: EditProps) {
  const { invoke, act, toast } = useAppControls();
  const [opening, setOpening] = useState<PreviewAction | null>(null);
  const openingRef = useRef(false);
  const opened = useRef(false);
  const boardRef = useRef<HTMLDivElement>(null);
  const invokeRef = useRef(invoke);
  invokeRef.current = invoke;

  // Leaving the section (or the page) takes down a preview opened here.
  useEffect(
    () => () => {
      if (opened.current) void invokeRef.current('cloud_preview_close').catch(() => undefined);
    },
    [],
  );

  const notify = draft.notify;
  const corner: Corner = notify.cloudPosition ?? 'bottomRight';
  const cityText = draft.userCity ?? '';
  const pebble = activePebble(cityText);
  const homeCity = snap.travel?.home?.city?.trim() || null;
  const permission = snap.capabilities.notifications;
  const asking = permission === 'denied' || permission === 'prompt';

  const preview = async (action: PreviewAction) => {
    if (openingRef.current) return;
    openingRef.current = true;
    setOpening(action);
    try {
      await invoke('cloud_preview', { action, position: corner });
      opened.current = true;
    } catch (error) {
      toast(failureText(error, '操作失败，请重试'), 'info');
    } finally {
      openingRef.current = false;
      setOpening(null);
    }
  };

  const requestPermission = async () => {
    try {
      const result = await invoke('request_notifications');
      if (result === 'granted') toast('已允许系统通知', 'success');
      else if (result === 'denied') toast('系统拒绝了通知，仍可用桌面提醒', 'info');
      else if (result === 'unsupported') toast('此系统不支持系统通知', 'info');
      else toast('系统弹窗尚未做出选择', 'info');
    } catch (error) {
      toast(failureText(error, '操作失败，请重试'), 'error');
    }
  };

  const onBoardKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const next = cornerAfterKey(corner, event.key);
    if (!next) return;
    event.preventDefault();
    edit((d) => void (d.notify.cloudPosition = next));
    requestAnimationFrame(() => boardRef.current?.querySelector<HTMLElement>(`[data-corner="${next}"]`)?.focus());
  };

  return (
    <>
      <Card title="托盘小水獭">
        <p className="set-text">
          {snap.trayHost === 'missing'
            ? '这个桌面暂时没有显示托盘图标；托盘出现后，点一下托盘的小水獭就能快速记喝水、发起远眺或进暖屋歇会儿。'
            : '点一下托盘的小水獭就能快速记喝水、发起远眺或进暖屋歇会儿，不必每次拉起大窗口。'}
        </p>
        <div className="set-choice-cards" role="radiogroup" aria-label="托盘显示方式">
          {[true, false].map((show) => {
            const on = (draft.desktop.trayShowStatus !== false) === show;
            return (
              <button
                key={String(show)}
                type="button"
                role="radio"
                aria-checked={on}
                className={on ? 'set-choice set-choice--on' : 'set-choice'}
                onClick={() => edit((d) => void (d.desktop.trayShowStatus = show))}
              >
                <TrayPicture pill={show ? trayStatusLine(snap, draft) : '🦦'} />
                <span className="set-choice__title">{show ? '在托盘显示小水獭状态' : '仅显示图标'}</span>
                <span className="set-caption">
                  {show
                    ? '显示它此刻在看书、出门还是打盹；真的很久没喝水时轻声提醒（默认开启）'
                    : '只留一只安静的小水獭图标，为托盘腾出更多空间'}
                </span>
              </button>
            );
          })}
        </div>
      </Card>
      <Card title="我所在的城市">
        <div className="set-weather">
          <div className="set-weather__head">
            <h3 className="set-box__title">草地上的天气小纸条</h3>
            <span className="set-stamp" aria-hidden="true">
              WEATHER
            </span>
          </div>
          <p className="set-caption">填写城市后，下雨或降温时小水獭会在草地上提醒你倒杯热水。留空则默认沿用出发地，离线或未填时安静跳过。</p>
          <span className="set-inline">
            <input
              type="text"
              className="set-textfield"
              aria-label="我所在的城市"
              placeholder="例如：杭州、上海、北京（留空关闭）"
              value={cityText}
              onChange={(e) => {
                const v = storedCity(e.currentTarget.value);
                edit((d) => void (d.userCity = v));
              }}
            />
            {cityText.trim() !== '' ? (
              <Button kind="ghost" small onClick={() => edit((d) => void (d.userCity = null))}>
                清空
              </Button>
            ) : null}
          </span>
          <div className="set-pills" role="group" aria-label="常用城市快捷选择">
            {cityPebbles.map((city) => (
              <button
                key={city}
                type="button"
                className={pebble === city ? 'set-pill set-pill--on' : 'set-pill'}
                aria-pressed={pebble === city}
                onClick={() => edit((d) => void (d.userCity = pebble === city ? null : city))}
              >
                {city}
              </button>
            ))}
          </div>
          {cityText.trim() === '' && homeCity ? <p className="set-caption">当前留空，会沿用你的出发地「{homeCity}」。</p> : null}
        </div>
      </Card>
      <Card title="小水獭出现位置">
        <p className="set-text">小水獭从所选的一侧向内探。上、下是等权选项，只改变出现的高度；对白始终在内侧。</p>
        <div ref={boardRef} className="set-board" role="radiogroup" aria-label="小水獭出现位置" onKeyDown={onBoardKey}>
          <span className="set-board__screen" aria-hidden="true" />
          {corners.map((c) => {
            const on = c.value === corner;
            return (
              <button
                key={c.value}
                type="button"
                role="radio"
                aria-checked={on}
                tabIndex={on ? 0 : -1}
                data-corner={c.value}
                className={`set-corner set-corner--${c.value}${on ? ' set-corner--on' : ''}`}
                onClick={() => edit((d) => void (d.notify.cloudPosition = c.value))}
              >
                <span className="set-corner__label">{c.label}</span>
                <span className="set-corner__hint">{c.hint}</span>
              </button>
            );
          })}
        </div>
        <div className="set-actions">
          {previews.map((p) => (
            <Button key={p.action} small disabled={opening !== null} onClick={() => void preview(p.action)}>
              {opening === p.action ? '正在打开…' : p.label}
            </Button>
          ))}
        </div>
        <p className="set-caption">预览按当前草稿位置播放，不写记录、不排期、不触发引导。</p>
        <p className="set-caption">保存后下一次真实提醒才使用新位置。</p>
      </Card>
      <Card title="通知">
        <Row
          label={
            <>
              系统通知 <span className="set-tag">{permissionWords[permission] ?? permission}</span>
            </>
          }
          note={permission === 'denied' ? '系统拒绝后仍可用桌面提醒' : permission === 'prompt' ? '首次发送前需要请求系统权限' : undefined}
          control={
            <>
              {asking ? (
                <Button small onClick={() => void requestPermission()}>
                  请求权限
                </Button>
              ) : null}
              <Toggle checked={notify.system} label="系统通知" onChange={(on) => edit((d) => void (d.notify.system = on))} />
            </>
          }
        />
        {permission === 'denied' ? (
          <p className="set-caption">系统拒绝后仍可用桌面提醒。如需重新允许，请打开系统设置 → 通知 → Vemora，允许通知后再回来开启。</p>
        ) : null}
        <Row
          label="桌面提醒"
          note="在伙伴与主窗口内温和提醒，不依赖系统权限"
          control={<Toggle checked={notify.inApp} label="桌面提醒" onChange={(on) => edit((d) => void (d.notify.inApp = on))} />}
        />
        <Row
          label="会议时静音"
          note={`本机检测麦克风开启或会议软件窗口时自动静默（不读取屏幕画面或标题）；也可在${snap.trayHost === 'missing' ? '' : '托盘与'}顶栏一键开启 1h / 2h 勿扰`}
          control={<Toggle checked={notify.meetingMute} label="会议时静音" onChange={(on) => edit((d) => void (d.notify.meetingMute = on))} />}
        />
        <Row
          label="全屏时暂不出现"
          note="看视频、演示或全屏办公时不弹出小水獭；关闭后仍会提醒"
          control={
            <Toggle
              checked={draft.desktop.hideOnFullscreen}
              label="全屏时暂不出现"
              onChange={(on) => edit((d) => void (d.desktop.hideOnFullscreen = on))}
            />
          }
        />
        <Row
          label="快速确认反馈"
          note="点确认后 1.8 秒轻收弹窗，不等待完整庆祝动画（也可随时轻点弹窗提前关闭）"
          control={
            <Toggle
              checked={notify.quickConfirmFeedback === true}
              label="快速确认反馈"
              onChange={(on) => edit((d) => void (d.notify.quickConfirmFeedback = on))}
            />
          }
        />
      </Card>
      <Card title="声音">
        <Row
          label="提醒声音"
          note="默认关闭，由你主动启用"
          control={<Toggle checked={notify.sound} label="提醒声音" onChange={(on) => edit((d) => void (d.notify.sound = on))} />}
        />
        <Row
          label="音量"
          control={
            <Slider
              value={notify.volume}
              min={0}
              max={100}
              step={5}
              label="提醒音量"
              format={(v) => `${v}%`}
              onChange={(v) => edit((d) => void (d.notify.volume = v))}
            />
          }
        />
        <FieldErrorLine message={errorAt(errors, 'notify.volume')} />
      </Card>
      <div className="set-actions set-actions--foot">
        <Button
          onClick={() =>
            void act('preview_notification').then((ok) => {
              if (ok) toast('已发送预览提醒', 'success');
            })
          }
        >
          预览提醒
        </Button>
        <p className="set-caption">预览不会生成关怀记录</p>
      </div>
    </>
  );
}

