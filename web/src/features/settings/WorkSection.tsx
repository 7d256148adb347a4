import type { WorkMode } from '../../bridge/snapshot';
import { formatClock } from '../../lib/time';
import { useApp } from '../../state/appContext';
import { Button, Card, SegmentedControl, Toggle } from '../../ui';
import { FieldErrorLine, type EditProps } from './controls';
import { errorAt, hourLabel } from './settings_model';
import { TimeField } from './TimeField';

const modeCards: readonly { value: WorkMode; title: string; text: string; emoji: string }[] = [
  { value: 'schedule', title: '按计划作息', text: '按设定的工作日与时段自动守候', emoji: '📅' },
  { value: 'unlimited', title: '全天不限时', text: '只要在电脑前活跃就轻声陪伴', emoji: '🌿' },
  { value: 'manual', title: '手动拉亮台灯', text: '点一下开工、点一下收工，适合自由作息', emoji: '💡' },
];
const modeOptions = [
  { value: 'schedule' as const, label: '按计划' },
  { value: 'unlimited' as const, label: '不限时' },
  { value: 'manual' as const, label: '手动' },
];
const weekDays = [1, 2, 3, 4, 5, 6, 0];
const dayNames = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'];
const cutoffOptions = [0, 2, 3, 4, 5].map((h) => ({ value: h, label: hourLabel(h) }));
const offworkHours = [16, 17, 18, 19, 20, 21, 22, 23, 0, 1, 2];
const eveningHours = [19, 20, 21, 22, 23, 0, 1, 2];

function HourSelect({ value, hours, label, onChange }: { value: number; hours: readonly number[]; label: string; onChange(h: number): void }) {
  return (
    <select className="set-select" aria-label={label} value={value} onChange={(e) => onChange(Number(e.currentTarget.value))}>
      {hours.map((h) => (
        <option key={h} value={h}>
          {hourLabel(h)}
        </option>
      ))}
    </select>
  );
}

function DeskLamp() {
  const { snap, act } = useApp();
  const start = snap?.runtime.manualSessionStart ?? null;
  const lit = start !== null;
  return (
    <div className={lit ? 'set-lamp set-lamp--lit' : 'set-lamp'}>
      <span className="set-lamp__bulb" aria-hidden="true">
        💡
      </span>
      <div className="set-lamp__words">
        <h3 className="set-box__title">{lit ? '桌角工作台灯已点亮' : '桌角工作台灯正歇着'}</h3>
        <p className="set-caption">由你决定什么时候算工作：拉亮台灯到吹灭前的时间计入活动，适合作息不固定的日子。</p>
        <Button kind={lit ? 'secondary' : 'primary'} small onClick={() => void act('set_manual_session', { active: !lit })}>
          {lit ? '结束本次工作' : '本次工作开始'}
        </Button>
        <p className="set-caption">{lit ? `本次工作从 ${formatClock(start)} 开始` : '当前没有进行中的工作时段'}</p>
      </div>
    </div>
  );
}

export function WorkSection({ draft, edit, errors }: EditProps) {
  const work = draft.work;
  const setMode = (mode: WorkMode) => edit((d) => void (d.work.mode = mode));
  const eveningOn = work.eveningRemindEnabled !== false;
  return (
    <>
      <Card title="工作时间">
        <div className="set-mode-cards" aria-hidden="true">
          {modeCards.map((card) => (
            <button
              key={card.value}
              type="button"
              tabIndex={-1}
              className={work.mode === card.value ? 'set-mode-card set-mode-card--on' : 'set-mode-card'}
              onClick={() => setMode(card.value)}
            >
              <span className="set-mode-card__art">{card.emoji}</span>
              <span className="set-mode-card__title">{card.title}</span>
              <span className="set-caption">{card.text}</span>
            </button>
          ))}
        </div>
        <div className="set-row">
          <div className="set-row__text">
            <div className="set-row__label">计时方式</div>
            <p className="set-caption">只有工作时间内的活动才计时</p>
          </div>
          <div className="set-row__control">
            <SegmentedControl options={modeOptions} value={work.mode} label="工作时间模式" onChange={setMode} />
          </div>
        </div>
        {work.mode === 'schedule' ? (
          <div className="set-schedule">
            <fieldset className="set-days">
              <legend className="set-row__label">工作日</legend>
              <div className="set-days__row">
                {weekDays.map((day) => {
                  const checked = work.days.includes(day);
                  return (
                    <label key={day} className={checked ? 'set-day set-day--on' : 'set-day'}>
                      <input
                        type="checkbox"
                        checked={checked}
                        onChange={() =>
                          edit((d) => {
                            d.work.days = checked ? d.work.days.filter((x) => x !== day) : [...d.work.days, day];
                          })
                        }
                      />
                      {dayNames[day]}
                    </label>
                  );
                })}
              </div>
              <FieldErrorLine message={errorAt(errors, 'work.days')} />
            </fieldset>
            <div className="set-row__label">时间段拨盘签</div>
            {work.ranges.length === 0 ? <p className="set-caption">还没有时间段，添加一个开始计时。</p> : null}
            <div className="set-ranges">
              {work.ranges.map((range, i) => (
                <div key={i} className="set-range">
                  <span className="set-range__badge">时段 {i + 1}</span>
                  <span className="set-inline">
                    <TimeField
                      label={`时间段 ${i + 1} 开始时间`}
                      value={range.start}
                      onChange={(v) => edit((d) => void (d.work.ranges[i].start = v))}
                    />
                    至
                    <TimeField
                      label={`时间段 ${i + 1} 结束时间`}
                      value={range.end}
                      onChange={(v) => edit((d) => void (d.work.ranges[i].end = v))}
                    />
                  </span>
                  <span className="set-inline">
                    <Toggle
                      checked={range.crossMidnight}
                      label={`时间段 ${i + 1} 跨到次日`}
                      onChange={(on) => edit((d) => void (d.work.ranges[i].crossMidnight = on))}
                    />
                    <span className="set-caption">跨到次日</span>
                  </span>
                  <Button kind="ghost" small ariaLabel={`删除时间段 ${i + 1}`} onClick={() => edit((d) => void d.work.ranges.splice(i, 1))}>
                    删除
                  </Button>
                  <FieldErrorLine message={errorAt(errors, `work.ranges.${i}`)} />
                </div>
              ))}
            </div>
            <Button
              small
              onClick={() => edit((d) => void d.work.ranges.push({ start: '09:00', end: '18:00', crossMidnight: false }))}
            >
              添加时间段
            </Button>
            <p className="set-caption">时间段不能重叠；开始与结束相同不代表全天，结束早于开始请勾选「跨到次日」。</p>
          </div>
        ) : null}
        {work.mode === 'unlimited' ? <p className="set-banner">任何时间都计入活动，伙伴会按提醒节奏温和陪伴你。</p> : null}
        {work.mode === 'manual' ? <DeskLamp /> : null}
      </Card>
      <Card title="日切点与晚间节奏">
        <div className="set-row">
          <div className="set-row__text">
            <div className="set-row__label">每日日切点</div>
            <p className="set-caption">适合熬夜或跨夜工作：该时间之前的喝水、活力与收工小票仍算作前一天</p>
          </div>
          <div className="set-row__control">
            <SegmentedControl
              options={cutoffOptions}
              value={work.dayCutoffHour ?? 0}
              label="每日日切点"
              onChange={(h) => edit((d) => void (d.work.dayCutoffHour = h))}
            />
          </div>
        </div>
        <div className="set-row">
          <div className="set-row__text">
            <div className="set-row__label">收工小票显眼时间</div>
            <p className="set-caption">到达该小时后，主屏与日记本会温和展示今日收工/小结小票入口</p>
          </div>
          <div className="set-row__control">
            <HourSelect
              value={work.offworkHour ?? 18}
              hours={offworkHours}
              label="收工小票显眼时间"
              onChange={(h) => edit((d) => void (d.work.offworkHour = h))}
            />
          </div>
        </div>
        <div className="set-row">
          <div className="set-row__text">
            <div className="set-row__label">晚间收尾轻声提醒</div>
            <p className="set-caption">到达设定时间仍在电脑前时轻声招呼一次，关闭后不会在夜晚催你收工</p>
          </div>
          <div className="set-row__control">
            <Toggle checked={eveningOn} label="晚间收尾轻声提醒" onChange={(on) => edit((d) => void (d.work.eveningRemindEnabled = on))} />
          </div>
        </div>
        {eveningOn ? (
          <div className="set-row">
            <div className="set-row__text">
              <div className="set-row__label">晚间提醒时间</div>
              <p className="set-caption">每日最多出现一次，可随时点「知道了」收起</p>
            </div>
            <div className="set-row__control">
              <HourSelect
                value={work.eveningRemindHour ?? 21}
                hours={eveningHours}
                label="晚间提醒时间"
                onChange={(h) => edit((d) => void (d.work.eveningRemindHour = h))}
              />
            </div>
          </div>
        ) : null}
      </Card>
    </>
  );
}
