import { useEffect, useRef, useState } from 'react';
import type { UpdateProgress, UpdateState } from '../../bridge/events';
import { isShutdownRefusal } from '../../bridge/refusal';
import type { TrayHost } from '../../bridge/snapshot';
import { useAppControls, useSnapshot } from '../../state/appContext';
import { failureText } from '../../state/toasts';
import { Button, Card, Character, Icon, Unbroken } from '../../ui';

/** The address of the maker's mailbox, set when the program is built; without one the feedback card is left out. */
export const FEEDBACK_ADDRESS: string = (import.meta.env.VITE_FEEDBACK_EMAIL as string | undefined)?.trim() ?? '';

/** The help notes as a desktop with a tray reads them. */
export const helpNotes: readonly (readonly [string, string])[] = [
  [
    '如何打开伙伴',
    '点一下托盘的小水獭即可快速记喝水、开始远眺、进暖屋、打印每周小票或选择「打开小家」。提醒到点时，小水獭会从屏幕角落出来；点进提醒后再操作。',
  ],
  ['首页与日记本里的数字是什么意思', '喝水按「今天累计 / 每日目标」算；远眺和活动按「距离上次多久」算。它们不是电脑电量，也不是身体检测结果或考核打分。'],
  [
    '如何确认关怀',
    '完成喝水、远眺或活动后，在草地或气泡里点对应确认按钮。记录随时可确认（冷却期内不会重复累加活力，但真实记录和计时重置都会照常生效）。',
  ],
  [
    '如何开启会议勿扰或暂停提醒',
    '开启「会议时静音」后，本机会在麦克风启用或会议软件运行时自动静默（不读取屏幕画面或标题）；也可以在首页顶栏「勿扰」胶囊或托盘一键开启 1h/2h 勿扰、今天不再提醒或暂停关怀。',
  ],
  ['熬夜跨零点会不会清零？', '可以在「工作时间」里设置逻辑日切点（如凌晨 02:00—05:00），日切前的喝水、今日活力和收工小票都会安心算作前一天。'],
  ['七日小记与小票在哪里', '翻开日记本切到「七日小记」书签即可查看 7 天趋势、管理轻量目标清单，或随时打印并保存「每周小票」。'],
  ['数据在哪里', '所有数据由应用统一保存在这台电脑，不会上传；如需迁移或留存副本，可在「本地数据」中导出备份或导入恢复。'],
];

/** On a desktop that shows no tray icon, the notes that send the user to the tray send them elsewhere. */
const noTrayAnswers: Readonly<Record<string, string>> = {
  如何打开伙伴:
    '从应用菜单再次打开 Vemora 就能回到小家，快速记喝水、开始远眺、进暖屋或打印每周小票。提醒到点时，小水獭会从屏幕角落出来；点进提醒后再操作。',
  如何开启会议勿扰或暂停提醒:
    '开启「会议时静音」后，本机会在麦克风启用或会议软件运行时自动静默（不读取屏幕画面或标题）；也可以在首页顶栏「勿扰」胶囊一键开启 1h/2h 勿扰、今天不再提醒或暂停关怀。',
};

/** The help notes for this desktop: without a tray, none points at it. */
export function helpNotesFor(trayHost: TrayHost): readonly (readonly [string, string])[] {
  if (trayHost !== 'missing') return helpNotes;
  return helpNotes.map(([question, answer]) => [question, noTrayAnswers[question] ?? answer] as const);
}

function mebibytes(bytes: number): string {
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

/** The size line of a progress record: sizes only when the total is known. */
export function progressAmount(p: UpdateProgress): string {
  if (p.totalBytes === null || p.totalBytes === undefined) return `${p.percent}%`;
  return `${mebibytes(p.downloadedBytes)} / ${mebibytes(p.totalBytes)} (${p.percent}%)`;
}

function StatusText({ info }: { readonly info: UpdateState }) {
  switch (info.status) {
    case 'unconfigured':
      return <p className="set-text">暂未配置 OSS 更新地址，接入后即可在线检测并下载新版本。</p>;
    case 'upToDate':
      return <p className="set-text">当前已是最新版本（v{info.currentVersion}）。</p>;
    case 'unsupportedPlatform':
      return (
        <p className="set-text">
          发现新版本 v{info.latestVersion}，暂未提供当前系统（{info.platform}）的安装包。
        </p>
      );
    default:
      return null;
  }
}

export function AboutSection() {
  const snap = useSnapshot();
  const { bridge, invoke, toast, updateInfo, updateChecking, hasAvailableUpdate, checkUpdate, dismissUpdate, openOnboarding } = useAppControls();
  const [downloading, setDownloading] = useState(false);
  const downloadingRef = useRef(false);
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const [asked, setAsked] = useState(false);

  useEffect(() => (bridge ? bridge.subscribeUpdateProgress((p) => setProgress(p)) : undefined), [bridge]);

  const check = async () => {
    setAsked(true);
    const result = await checkUpdate({ force: true, silent: false });
    if (!result) return;
    if (result.status === 'upToDate') toast(`当前已是最新版本（v${result.currentVersion}）`, 'success');
    else if (result.status === 'unconfigured') toast('暂未配置 OSS 更新地址', 'info');
    else if (result.status === 'unsupportedPlatform') toast(`发现 v${result.latestVersion}，暂未提供当前系统安装包`, 'info');
  };

  const download = async () => {
    const info = updateInfo;
    if (!info?.downloadUrl || !info.latestVersion || downloadingRef.current) return;
    downloadingRef.current = true;
    setDownloading(true);
    setProgress({ stage: 'downloading', downloadedBytes: 0, totalBytes: null, percent: 0, message: '正在连接下载服务器…', filename: null });
    try {
      // The digest is optional: without one the key is left out rather than sent as null.
      const args: Record<string, unknown> = { url: info.downloadUrl, version: info.latestVersion };
      if (info.sha256) args.sha256 = info.sha256;
      const file = await invoke('update_download_and_install', args);
      toast(`安装包 ${String(file ?? '')} 已就绪，请按系统提示完成安装`, 'success');
    } catch (error) {
      toast(failureText(error, '操作失败，请重试'), 'error');
    } finally {
      downloadingRef.current = false;
      setDownloading(false);
    }
  };

  const send = (cmd: 'update_cancel_download' | 'update_open_download_page', args?: Record<string, unknown>) =>
    invoke(cmd, args).catch((error: unknown) => toast(failureText(error, '操作失败，请重试'), 'error'));

  // As the tray's "退出": the back end saves what is pending and ends; the
  // page goes with it, so only a refusal comes back. A server already
  // closing when it answered ("shutting down") is the quit under way.
  const quit = () =>
    invoke('quit_app').catch((error: unknown) => {
      if (!isShutdownRefusal(error)) toast(failureText(error, '退出失败，请重试'), 'error');
    });

  const copyAddress = async () => {
    try {
      await navigator.clipboard.writeText(FEEDBACK_ADDRESS);
      toast('邮箱已复制', 'success');
    } catch {
      toast('复制失败，请手动记录邮箱', 'error');
    }
  };

  const info = updateInfo;
  const showPanel = info !== null && (asked || info.status === 'available' || progress !== null);
  const running = progress !== null && (progress.stage === 'downloading' || progress.stage === 'verifying');
  return (
    <>
      <Card className="set-about">
        <div className="set-head__row">
          <Character pose="read" size={88} />
          <div className="set-head__words">
            <h2 className="set-head__title">
              Vemora <span className="set-tag">v{snap.appVersion}</span>
            </h2>
            <p className="set-text">一个在桌面角落提醒你照顾自己的伙伴：喝水、远眺、活动，在忙碌里留一点时间。</p>
            <div className="set-actions">
              <Button kind="ghost" small disabled={updateChecking || downloading} onClick={() => void check()}>
                {updateChecking ? '检查中…' : '检查更新'}
              </Button>
              <Button kind="ghost" small onClick={() => openOnboarding(0)}>
                重看新手引导
              </Button>
              <Button kind="ghost" small onClick={() => openOnboarding(2)}>
                引导配置本地 AI Agent
              </Button>
            </div>
            {snap.trayHost === 'missing' ? (
              <div className="set-quit">
                <p className="set-caption">这个桌面没有显示托盘图标：关掉窗口后我仍在后台提醒你；想让我完全停下，就在这里退出。</p>
                <Button small onClick={() => void quit()}>
                  退出 Vemora
                </Button>
              </div>
            ) : null}
          </div>
        </div>
        {showPanel && info ? (
          <section
            className={hasAvailableUpdate ? 'set-update set-update--available' : 'set-update'}
            aria-label="版本更新"
            data-available={hasAvailableUpdate ? '1' : '0'}
          >
            <StatusText info={info} />
            {info.status === 'available' ? (
              <>
                <p className="set-update__title">
                  发现新版本 v{info.latestVersion}
                  {info.pubDate ? <span className="set-caption"> {info.pubDate}</span> : null}
                </p>
                {info.notes ? <p className="set-caption set-update__notes">{info.notes}</p> : null}
                <div className="set-actions">
                  <Button kind="primary" small disabled={downloading} onClick={() => void download()}>
                    {downloading ? '正在下载…' : '下载并安装'}
                  </Button>
                  {info.downloadUrl ? (
                    <Button kind="ghost" small onClick={() => void send('update_open_download_page', { url: info.downloadUrl })}>
                      浏览器下载
                    </Button>
                  ) : null}
                  {!info.force && info.latestVersion && hasAvailableUpdate && !downloading ? (
                    <Button kind="ghost" small onClick={() => dismissUpdate(info.latestVersion)}>
                      忽略此版本
                    </Button>
                  ) : null}
                </div>
              </>
            ) : null}
            {progress ? (
              <div className="set-progress">
                <div className="set-progress__line">
                  <span>{progress.message}</span>
                  <span>
                    <Unbroken text={progressAmount(progress)} />
                  </span>
                </div>
                <div
                  className="set-progress__bar"
                  role="progressbar"
                  aria-label="下载进度"
                  aria-valuemin={0}
                  aria-valuemax={100}
                  aria-valuenow={progress.percent}
                >
                  <i style={{ width: `${Math.max(0, Math.min(100, progress.percent))}%` }} />
                </div>
                {running ? (
                  <Button kind="ghost" small onClick={() => void send('update_cancel_download')}>
                    取消下载
                  </Button>
                ) : null}
              </div>
            ) : null}
          </section>
        ) : null}
      </Card>
      <Card title="使用帮助">
        <div className="set-help">
          {helpNotesFor(snap.trayHost).map(([q, a]) => (
            <details key={q} className="set-help__item">
              <summary>{q}</summary>
              <p className="set-caption">{a}</p>
            </details>
          ))}
        </div>
      </Card>
      <Card title="隐私说明">
        <p className="set-text">活动检测只在本机判断你是否在电脑前，不读取窗口内容、不上传。没有云同步，数据只保存在这台电脑。</p>
      </Card>
      {FEEDBACK_ADDRESS ? (
        <Card title="反馈">
          <p className="set-text set-feedback">
            <Icon name="mail" size={18} />
            问题反馈或建议可发送至 {FEEDBACK_ADDRESS}，不会自动附带你的数据。
          </p>
          <Button small onClick={() => void copyAddress()}>
            复制邮箱
          </Button>
        </Card>
      ) : null}
    </>
  );
}
