import { useAppControls } from '../../state/appContext';
import { failureText } from '../../state/toasts';
import { Button, Card, Toggle, Unbroken } from '../../ui';
import type { EditProps } from './controls';
import { copySettings } from './settings_model';

function Row({ label, note, control, children }: { label: string; note: string; control: React.ReactNode; children?: React.ReactNode }) {
  return (
    <div className="set-row">
      <div className="set-row__text">
        <div className="set-row__label">{label}</div>
        <p className="set-caption">
          <Unbroken text={note} />
        </p>
        {children}
      </div>
      <div className="set-row__control">{control}</div>
    </div>
  );
}

export function PrivacySection({ snap, draft, edit }: EditProps) {
  const { invoke, toast, go } = useAppControls();
  const detection = draft.privacy.detectionEnabled;
  const signals = detection && draft.privacy.contextSignalsEnabled !== false;
  const telemetry = draft.privacy.telemetryEnabled !== false;
  const tag = !detection ? '手动使用（不需要授权）' : snap.capabilities.detection === 'available' ? '可用' : '平台不支持';
  const context = snap.ai?.contextView ?? null;

  // Saved at once, not through the save bar: the user asked to stop detection now.
  const useManually = async () => {
    const next = copySettings(draft);
    next.privacy.detectionEnabled = false;
    next.work.mode = 'manual';
    try {
      await invoke('save_settings', { settings: next });
    } catch (error) {
      toast(failureText(error, '操作失败，请重试'), 'error');
      return;
    }
    edit((d) => {
      d.privacy.detectionEnabled = false;
      d.work.mode = 'manual';
    });
    toast('已切换为手动使用：停止自动检测与计时，历史保留', 'success');
  };

  return (
    <>
      <Card title="本地处理边界">
        <p className="set-text">活动检测只在本机判断你是否在电脑前，不读取窗口内容、不上传。记录与偏好都只保存在这台电脑。</p>
        <div className="set-chips">
          <span className="set-chip">不读屏幕与窗口</span>
          <span className="set-chip">100% 留在本机硬盘</span>
          <span className="set-chip">随时可切纯手动</span>
        </div>
      </Card>
      <Card title="电脑活动检测">
        <Row
          label="活动检测"
          note={detection ? '用于判断工作时段与离开推断；关闭后不再读取系统空闲/锁屏状态' : '已停止后续检测，历史记录、手动记录与目标都保留'}
          control={
            <>
              <span className="set-tag">{tag}</span>
              <Toggle checked={detection} label="电脑活动检测" onChange={(on) => edit((d) => void (d.privacy.detectionEnabled = on))} />
            </>
          }
        />
        <Row
          label="多信号环境节奏感知"
          note={
            signals
              ? '仅在本机融合零弹窗状态（前台粗分类桶、电源/屏幕形态、音视频占用、CPU 空档）来找自然提醒时机与贴合处境的休息方案；绝不读窗口标题、不存软件名'
              : '关闭后仅使用基础空闲/锁屏检测，不向 AI 附带多维时段特征矩阵'
          }
          control={
            <Toggle
              checked={signals}
              label="多信号环境节奏感知"
              disabled={!detection}
              onChange={(on) => edit((d) => void (d.privacy.contextSignalsEnabled = on))}
            />
          }
        >
          {signals && context ? (
            <p className="set-caption set-caption--accent">
              <Unbroken
                text={`已融合个人基线（${context.baseline.sampleDays} 天样本，${context.feedbackSamples} 次反馈自适应）${
                  context.policyReason ? ` · AI 节奏微调：${context.policyReason}` : ''
                }`}
              />
            </p>
          ) : null}
        </Row>
        <p className="set-caption">通知权限与检测互相独立：拒绝通知不影响手动记录，关闭检测也不会清空历史。</p>
      </Card>
      <Card title="匿名使用统计">
        <Row
          label="匿名使用统计"
          note={
            telemetry
              ? '仅上报匿名启动活跃与功能使用次数（不含日记、位置、AI 内容或窗口信息），用于改进产品体验'
              : '已关闭匿名统计，本机不会向渺栖发送任何使用事件'
          }
          control={<Toggle checked={telemetry} label="匿名使用统计" onChange={(on) => edit((d) => void (d.privacy.telemetryEnabled = on))} />}
        />
      </Card>
      <Card title="手动模式">
        <p className="set-text">检测不可用或关闭时，可以把工作时间设为「手动」，自己开始与结束工作时段；关怀也随时可以手动记录。</p>
        <div className="set-actions">
          <Button disabled={!detection} onClick={() => void useManually()}>
            改用手动使用（关闭检测与计时）
          </Button>
          <Button kind="ghost" onClick={() => go('settings', 'work')}>
            去工作时间设置
          </Button>
        </div>
      </Card>
    </>
  );
}
