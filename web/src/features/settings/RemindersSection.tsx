import type { CareType } from '../../bridge/snapshot';
import { careLabels, careTypes } from '../../lib/care';
import { Card, CareIconCircle, Icon, SegmentedControl, Toggle, Unbroken } from '../../ui';
import { FieldErrorLine, NumberInput, Pills, type EditProps } from './controls';
import { cupLevel, cupsForGoal, errorAt } from './settings_model';

const intervalPresets = [20, 30, 45, 60, 90].map((n) => ({ value: n, label: `${n} 分` }));
const cupPresets = [
  { value: 200, label: '小杯 200' },
  { value: 250, label: '常用 250' },
  { value: 350, label: '马克杯 350' },
  { value: 500, label: '大水壶 500' },
];
const guidePresets = [15, 20, 30, 60].map((n) => ({ value: n, label: `${n} 秒` }));

function CareCard({ type, draft, edit, errors }: EditProps & { readonly type: CareType }) {
  const item = draft.care[type] ?? { enabled: true, intervalMin: 60, cupMl: 250, dailyMl: 1700 };
  const label = careLabels[type];
  const set = (change: Partial<typeof item>) =>
    edit((d) => {
      d.care[type] = { ...item, ...(d.care[type] ?? {}), ...change };
    });
  return (
    <div className={item.enabled ? 'set-care' : 'set-care set-care--off'}>
      <div className="set-care__head">
        <CareIconCircle type={type} size={40} />
        <div className="set-care__words">
          <h3 className="set-care__title">{label}提醒</h3>
          <p className="set-caption">
            <Unbroken text={item.enabled ? `每 ${item.intervalMin} 分钟评估一次；只在工作计时内提醒` : '已关闭，不再提醒'} />
          </p>
        </div>
        <Toggle checked={item.enabled} label={`${label}提醒开关`} onChange={(on) => set({ enabled: on })} />
      </div>
      <div className="set-care__controls">
        <SegmentedControl
          options={intervalPresets}
          value={item.intervalMin}
          label={`${label}提醒间隔预设`}
          onChange={(v) => set({ intervalMin: v })}
        />
        <span className="set-inline">
          <NumberInput
            value={item.intervalMin}
            min={5}
            max={240}
            step={5}
            label={`${label}提醒间隔（分钟）`}
            disabled={!item.enabled}
            invalid={Boolean(errorAt(errors, `care.${type}.intervalMin`))}
            onChange={(v) => set({ intervalMin: v })}
          />
          分钟
        </span>
      </div>
      <FieldErrorLine message={errorAt(errors, `care.${type}.intervalMin`)} />
    </div>
  );
}

function CupDrawing({ cupMl }: { readonly cupMl: number }) {
  const level = cupLevel(cupMl);
  return (
    <svg className="set-cup" width="64" height="72" viewBox="0 0 64 72" aria-hidden="true">
      <path d="M10 10h40l-4 56H14z" fill="var(--surface)" stroke="var(--line-strong)" strokeWidth="2" />
      <clipPath id="set-cup-clip">
        <path d="M10 10h40l-4 56H14z" />
      </clipPath>
      <rect x="0" y={66 - level} width="64" height={level} fill="var(--water)" opacity="0.55" clipPath="url(#set-cup-clip)" />
      <path d="M50 22h6a6 6 0 0 1 0 12h-7" fill="none" stroke="var(--line-strong)" strokeWidth="2" />
    </svg>
  );
}

export function RemindersSection(props: EditProps) {
  const { draft, edit, errors } = props;
  const water = draft.care.water ?? { enabled: true, intervalMin: 60, cupMl: 250, dailyMl: 1700 };
  const waterOff = !water.enabled;
  const setWater = (change: Partial<typeof water>) =>
    edit((d) => {
      d.care.water = { ...water, ...(d.care.water ?? {}), ...change };
    });
  const cups = cupsForGoal(water.dailyMl, water.cupMl);
  const allOff = careTypes.every((t) => !draft.care[t]?.enabled);
  return (
    <>
      {allOff ? (
        <div className="set-empty" role="status">
          <p className="set-empty__title">全部关怀已关闭，伙伴会安静陪伴</p>
          <p className="set-caption">你仍可以随时手动记录关怀，或在这里重新打开提醒。</p>
        </div>
      ) : null}
      <Card title="陪伴节奏">
        <div className="set-care-list">
          {careTypes.map((type) => (
            <CareCard key={type} type={type} {...props} />
          ))}
        </div>
      </Card>
      <Card title="我的水杯与每日目标">
        <div className="set-boxes">
          <div className="set-box">
            <div className="set-box__head">
              <CupDrawing cupMl={water.cupMl} />
              <div>
                <h3 className="set-box__title">我的杯子</h3>
                <p className="set-caption">{props.snap.trayHost === 'missing' ? '桌面小水獭记喝水按这只杯子算' : '托盘和桌面小水獭记喝水都按这只杯子算'}</p>
              </div>
            </div>
            <span className="set-inline">
              <NumberInput
                value={water.cupMl}
                min={100}
                max={800}
                step={10}
                label="我的杯子容量（毫升）"
                disabled={waterOff}
                invalid={Boolean(errorAt(errors, 'care.water.cupMl'))}
                onChange={(v) => setWater({ cupMl: v })}
              />
              毫升
            </span>
            <Pills options={cupPresets} value={water.cupMl} label="常用杯子" disabled={waterOff} onChange={(v) => setWater({ cupMl: v })} />
            <FieldErrorLine message={errorAt(errors, 'care.water.cupMl')} />
          </div>
          <div className="set-box">
            <h3 className="set-box__title">每日饮水目标</h3>
            <p className="set-caption">
              <Unbroken text={`按膳食指南默认 1700 mL，大约 ${cups} 杯`} />
            </p>
            <div className="set-drops" aria-hidden="true">
              {Array.from({ length: Math.min(10, cups) }, (_, i) => (
                <Icon key={i} name="droplet" size={16} filled className="set-drop" />
              ))}
              {cups > 10 ? <span className="set-drops__more">+{cups - 10}</span> : null}
            </div>
            <span className="set-inline">
              <NumberInput
                value={water.dailyMl}
                min={500}
                max={5000}
                step={50}
                label="每日饮水目标（毫升）"
                disabled={waterOff}
                invalid={Boolean(errorAt(errors, 'care.water.dailyMl'))}
                onChange={(v) => setWater({ dailyMl: v })}
              />
              毫升
            </span>
            <FieldErrorLine message={errorAt(errors, 'care.water.dailyMl')} />
          </div>
        </div>
      </Card>
      <Card title="远眺与活动引导">
        <div className="set-row">
          <div className="set-row__text">
            <div className="set-row__label">引导时长</div>
            <p className="set-caption">
              <Unbroken text="远眺与活动引导的默认计时，5—300 秒" />
            </p>
            <FieldErrorLine message={errorAt(errors, 'guideSeconds')} />
          </div>
          <div className="set-row__control set-row__control--wrap">
            <Pills options={guidePresets} value={draft.guideSeconds} label="引导时长预设" onChange={(v) => edit((d) => void (d.guideSeconds = v))} />
            <span className="set-inline">
              <NumberInput
                value={draft.guideSeconds}
                min={5}
                max={300}
                step={5}
                label="引导时长（秒）"
                invalid={Boolean(errorAt(errors, 'guideSeconds'))}
                onChange={(v) => edit((d) => void (d.guideSeconds = v))}
              />
              秒
            </span>
          </div>
        </div>
      </Card>
    </>
  );
}
