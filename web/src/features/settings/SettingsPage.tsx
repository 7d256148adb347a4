import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { FieldError, PageRoute, Snapshot } from '../../bridge/snapshot';
import { onlyClockMoved } from '../../lib/clockOnly';
import { useAppControls, useSnapSelector } from '../../state/appContext';
import { failureText } from '../../state/toasts';
import { Button, Dialog, Icon, InlineState, PageHeader } from '../../ui';
import { AboutSection } from './AboutSection';
import { AccessSection } from './AccessSection';
import { AiSection } from './ai/AiSection';
import type { EditProps } from './controls';
import { DataSection } from './DataSection';
import { NotifySection } from './NotifySection';
import { OverviewSection } from './OverviewSection';
import { PrivacySection } from './PrivacySection';
import { RemindersSection } from './RemindersSection';
import {
  checkSettings,
  copySettings,
  followOutsideLaunch,
  mergeErrors,
  sameSettings,
  sectionKey,
  settingsSections,
  staysOnSection,
  workingCopySections,
  type Draft,
} from './settings_model';
import { WorkSection } from './WorkSection';
import './settings.css';

export interface SettingsPageProps {
  /** The section key, "overview" when the route names none. */
  readonly section: string;
}

const wholeSnapshot = (snap: Snapshot | null) => snap;
const sameButClock = (a: Snapshot | null, b: Snapshot | null) => a === b || (a !== null && b !== null && onlyClockMoved(a, b));

/** A section that is not built yet renders this note inside the frame. */
function Pending({ label }: { readonly label: string }) {
  return <InlineState kind="empty" title={`${label}设置即将开放`} />;
}

function renderSection(section: string, props: EditProps | null): ReactNode {
  switch (section) {
    case 'overview':
      return <OverviewSection />;
    case 'data':
      return <DataSection />;
    case 'about':
      return <AboutSection />;
  }
  if (!props) return null;
  switch (section) {
    case 'reminders':
      return <RemindersSection {...props} />;
    case 'work':
      return <WorkSection {...props} />;
    case 'privacy':
      return <PrivacySection {...props} />;
    case 'notify':
      return <NotifySection {...props} />;
    case 'access':
      return <AccessSection {...props} />;
    case 'ai':
      return <AiSection {...props} />;
    default:
      return <Pending label={settingsSections.find((s) => s.key === section)?.label ?? section} />;
  }
}

export function SettingsPage({ section: param }: SettingsPageProps) {
  // A snapshot in which only the clock moved draws nothing here: nothing the
  // page or its editing sections show follows the clock (the overview, which
  // does, reads its own), and each drawing recompared every control.
  const snap = useSnapSelector(wholeSnapshot, sameButClock);
  const { invoke, toast, go, setLeaveGuard } = useAppControls();
  const section = sectionKey(param);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [serverErrors, setServerErrors] = useState<FieldError[]>([]);
  const [saving, setSaving] = useState(false);
  const [pending, setPending] = useState<PageRoute | null>(null);
  const snapRef = useRef(snap);
  snapRef.current = snap;
  const draftRef = useRef(draft);
  draftRef.current = draft;
  // The launch-at-login value the working copy took from the snapshots; a copy
  // holding another one has had its switch touched.
  const launchTaken = useRef<boolean | null>(null);
  const hasSnap = snap !== null;

  // A fresh working copy for every section, and once the first snapshot is here.
  useEffect(() => {
    const current = snapRef.current;
    setDraft(current ? copySettings(current.settings) : null);
    launchTaken.current = current ? current.settings.desktop.launchAtLogin : null;
    setServerErrors([]);
  }, [section, hasSnap]);

  // Launch at login switched in the desktop's own start-up settings while the
  // section is open: the switch follows unless the user has touched it.
  const outsideLaunch = snap?.settings.desktop.launchAtLogin;
  useEffect(() => {
    const taken = launchTaken.current;
    const current = draftRef.current;
    if (outsideLaunch === undefined || taken === null || !current || taken === outsideLaunch) return;
    if (current.desktop.launchAtLogin !== taken) return;
    launchTaken.current = outsideLaunch;
    setDraft((d) => (d ? followOutsideLaunch(d, taken, outsideLaunch) : d));
  }, [outsideLaunch]);

  const editing = workingCopySections.has(section);
  const dirty = editing && snap !== null && draft !== null && !sameSettings(draft, snap.settings);
  const clientErrors = useMemo(() => (draft && editing ? checkSettings(draft) : []), [draft, editing]);
  const errors = useMemo(() => mergeErrors(clientErrors, serverErrors), [clientErrors, serverErrors]);

  const edit = useCallback((change: (d: Draft) => void) => {
    setDraft((current) => {
      if (!current) return current;
      const next = copySettings(current);
      change(next);
      return next;
    });
  }, []);

  const reset = useCallback(() => {
    const current = snapRef.current;
    if (current) {
      setDraft(copySettings(current.settings));
      launchTaken.current = current.settings.desktop.launchAtLogin;
    }
    setServerErrors([]);
  }, []);

  const save = useCallback(async (): Promise<boolean> => {
    if (!draft) return false;
    if (clientErrors.length > 0) {
      setServerErrors(clientErrors);
      toast('部分设置未保存', 'error');
      return false;
    }
    setSaving(true);
    try {
      const list = ((await invoke('save_settings', { settings: draft })) ?? []) as FieldError[];
      setServerErrors(list);
      if (list.length === 0) {
        // Stored as saved, so later changes outside are followed again.
        launchTaken.current = draft.desktop.launchAtLogin;
        toast('已保存', 'success');
        return true;
      }
      toast('部分设置未保存', 'error');
      return false;
    } catch (error) {
      toast(failureText(error, '操作失败，请重试'), 'error');
      return false;
    } finally {
      setSaving(false);
    }
  }, [draft, clientErrors, invoke, toast]);

  // While dirty, every route but this same section waits for the leave dialog.
  useEffect(() => {
    if (!dirty) {
      setPending(null);
      return undefined;
    }
    setLeaveGuard((target) => {
      if (staysOnSection(target, section)) return false;
      setPending(target);
      return true;
    });
    return () => setLeaveGuard(null);
  }, [dirty, section, setLeaveGuard]);

  const leaveTo = (target: PageRoute) => {
    setLeaveGuard(null);
    setPending(null);
    go(target.page, target.param);
  };
  const saveAndLeave = async () => {
    const target = pending;
    if (target && (await save())) leaveTo(target);
  };
  const discardAndLeave = () => {
    const target = pending;
    reset();
    if (target) leaveTo(target);
  };

  if (!snap) {
    return <InlineState kind="loading" title="正在加载设置" />;
  }

  const props: EditProps | null = draft ? { snap, draft, edit, errors } : null;
  return (
    <div className={snap.settings.access.fontScale >= 150 ? 'settings-page settings-page--large' : 'settings-page'} data-section={section}>
      <PageHeader title="设置" desc="像打理小家一样调整节奏，所有偏好只保存在这台电脑。" />
      <div className="settings-layout">
        <nav className="settings-nav" aria-label="设置分类">
          <ul>
            {settingsSections.map((s) => (
              <li key={s.key}>
                <button
                  type="button"
                  className={s.key === section ? 'settings-nav__item settings-nav__item--on' : 'settings-nav__item'}
                  aria-current={s.key === section ? 'page' : undefined}
                  onClick={() => go('settings', s.key)}
                >
                  <Icon name={s.icon} size={18} />
                  {s.label}
                </button>
              </li>
            ))}
          </ul>
        </nav>
        <div className="settings-main">
          {editing && !draft ? <InlineState kind="loading" title="正在加载设置" /> : renderSection(section, props)}
          {editing && draft ? (
            <div className={dirty ? 'settings-savebar settings-savebar--dirty' : 'settings-savebar'}>
              {dirty ? (
                <>
                  <span className="settings-savebar__text" aria-live="polite">
                    已修改，尚未保存
                  </span>
                  <Button kind="ghost" small disabled={saving} onClick={reset}>
                    取消
                  </Button>
                  <Button kind="primary" small disabled={saving || clientErrors.length > 0} onClick={() => void save()}>
                    {saving ? '保存中…' : '保存设置'}
                  </Button>
                </>
              ) : (
                <span className="settings-savebar__text" aria-live="polite">
                  所有修改都已保存
                </span>
              )}
            </div>
          ) : null}
        </div>
      </div>
      {pending ? (
        <Dialog
          title="有未保存的修改"
          onClose={() => setPending(null)}
          primary={{ label: saving ? '保存中…' : '保存并离开', disabled: saving, onClick: () => void saveAndLeave() }}
          secondary={{ label: '继续编辑', onClick: () => setPending(null) }}
          tertiary={{ label: '放弃修改并离开', disabled: saving, onClick: discardAndLeave }}
        >
          <p className="set-text">离开会丢失本次修改。可以先保存，或明确放弃后再离开。</p>
        </Dialog>
      ) : null}
    </div>
  );
}
