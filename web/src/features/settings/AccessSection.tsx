import type { ReactNode } from 'react';
import { receiptThemes } from '../../lib/receipt_themes';
import { Card, Icon, SegmentedControl, Toggle, Unbroken, type IconName } from '../../ui';
import { FieldErrorLine, type EditProps } from './controls';
import { errorAt } from './settings_model';

const tints: readonly { value: string; icon: IconName; label: string; text: string }[] = [
  { value: 'auto', icon: 'cloud', label: '随天色变化', text: '白天明亮、傍晚暖黄、夜晚护眼' },
  { value: 'day', icon: 'sun', label: '晴朗白天', text: '始终保持清爽明亮的草地色' },
  { value: 'night', icon: 'moon', label: '静谧夜晚', text: '深松林夜色与暖羊皮纸字色' },
];
const fontScales = [100, 125, 150, 200].map((n) => ({ value: n, label: `${n}%` }));

function Row({ label, note, control }: { label: string; note?: string; control: ReactNode }) {
  return (
    <div className="set-row">
      <div className="set-row__text">
        <div className="set-row__label">{label}</div>
        {note ? (
          <p className="set-caption">
            <Unbroken text={note} />
          </p>
        ) : null}
      </div>
      <div className="set-row__control">{control}</div>
    </div>
  );
}

export function AccessSection({ snap, draft, edit, errors }: EditProps) {
  const theme = draft.desktop.theme || 'auto';
  const receipt = draft.desktop.receiptTheme || 'auto';
  const receiptChoices = [
    { id: 'auto', name: '随内容惊喜触发', hint: '按目的地、天气、饮水/休息节奏、晚霞/深夜与纪念里程碑自动切换 10 套主题，偶尔还能遇见限量鎏金彩蛋', swatch: null as null | readonly [string, string, string] },
    ...receiptThemes.map((t) => ({ id: t.id as string, name: t.name, hint: t.triggerHint, swatch: [t.paperTop, t.paperBottom, t.accent] as const })),
  ];
  return (
    <>
      <Card title="小家天色">
        <p className="set-text">选择草地与手账的明暗氛围，随时可以切回自动跟随时间。</p>
        <div className="set-choice-cards set-choice-cards--three" role="radiogroup" aria-label="小家天色主题">
          {tints.map((t) => (
            <button
              key={t.value}
              type="button"
              role="radio"
              aria-checked={theme === t.value}
              className={theme === t.value ? 'set-choice set-choice--on' : 'set-choice'}
              onClick={() => edit((d) => void (d.desktop.theme = t.value))}
            >
              <span className={`set-tint set-tint--${t.value}`} aria-hidden="true">
                <Icon name={t.icon} size={22} />
              </span>
              <span className="set-choice__title">{t.label}</span>
              <span className="set-caption">{t.text}</span>
            </button>
          ))}
        </div>
      </Card>
      <Card title="小票纸面主题">
        <p className="set-text">
          每次吐出旅行、昨日、收工或周报小票时，会根据地点、天气、喝水与作息自动匹配专属纸面、版画插图、印章与签语；也可以固定成你最偏爱的一款。
        </p>
        <div className="set-themes" role="radiogroup" aria-label="小票纸面主题">
          {receiptChoices.map((c) => (
            <button
              key={c.id}
              type="button"
              role="radio"
              aria-checked={receipt === c.id}
              className={receipt === c.id ? 'set-theme set-theme--on' : 'set-theme'}
              onClick={() => edit((d) => void (d.desktop.receiptTheme = c.id))}
            >
              {c.swatch ? (
                <span
                  className="set-theme__swatch"
                  aria-hidden="true"
                  style={{ background: `linear-gradient(180deg, ${c.swatch[0]}, ${c.swatch[1]})`, borderColor: c.swatch[2] }}
                >
                  <i style={{ background: c.swatch[2] }} />
                </span>
              ) : (
                <span className="set-theme__swatch set-theme__swatch--auto" aria-hidden="true">
                  <Icon name="star" size={16} />
                </span>
              )}
              <span className="set-theme__words">
                <span className="set-theme__name">
                  {c.name}
                  {c.id === 'auto' ? <span className="set-tag set-tag--accent">推荐</span> : null}
                </span>
                <span className="set-caption">{c.hint}</span>
              </span>
            </button>
          ))}
        </div>
      </Card>
      <Card title="辅助功能">
        <Row
          label="字体大小"
          control={
            <SegmentedControl
              options={fontScales}
              value={draft.access.fontScale}
              label="字体大小"
              onChange={(v) => edit((d) => void (d.access.fontScale = v))}
            />
          }
        />
        <FieldErrorLine message={errorAt(errors, 'access.fontScale')} />
        <Row
          label="减少动态效果"
          note="关闭庆祝与进度动画，改为直接更新与文字说明"
          control={<Toggle checked={draft.access.reducedMotion} label="减少动态效果" onChange={(on) => edit((d) => void (d.access.reducedMotion = on))} />}
        />
        <Row
          label="文字状态标签"
          note="用文字标签补充颜色状态"
          control={<Toggle checked={draft.access.textLabels} label="文字状态标签" onChange={(on) => edit((d) => void (d.access.textLabels = on))} />}
        />
        <Row
          label="开机启动"
          note={snap.trayHost === 'missing' ? '登录后在后台待命，到点提醒你；从应用菜单再次打开就能见到我' : '登录后在托盘待命，不打开主窗口'}
          control={
            <Toggle checked={draft.desktop.launchAtLogin} label="开机启动" onChange={(on) => edit((d) => void (d.desktop.launchAtLogin = on))} />
          }
        />
        <FieldErrorLine message={errorAt(errors, 'desktop.launchAtLogin')} />
      </Card>
    </>
  );
}
