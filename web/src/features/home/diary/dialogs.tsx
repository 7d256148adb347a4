// The small dialogs the book leads to: the rename, the stage experience and
// the keepsake standing by the mat.

import type { Ref } from 'react';
import type { CollectionItem } from '../../../bridge/snapshot';
import { formatMonthDayTime } from '../../../lib/time';
import { posePicture } from '../../../ui/otterPoses';
import { PanelError } from '../../../ui/PanelError';
import { Unbroken } from '../../../ui/Unbroken';
import { ScenePanel } from '../ScenePanel';
import type { DiaryActions } from './actions';
import { KeepsakeReview } from './KeepsakeReview';
import { stageKeepsakeNotes } from './model';
import { StagePicture } from './pictures';
import type { DiaryStore, SceneSteps } from './state';

interface DialogProps {
  readonly panelRef: Ref<HTMLDivElement>;
  readonly steps: SceneSteps;
  readonly store: DiaryStore;
  readonly actions: DiaryActions;
}

function Head({ title, onClose }: { readonly title: string; readonly onClose: () => void }) {
  return (
    <div className="scene-panel__head">
      <h2 className="scene-panel__title">{title}</h2>
      <button type="button" className="scene-panel__close" aria-label="关闭" onClick={onClose}>
        ×
      </button>
    </div>
  );
}

export function RenameDialog({ panelRef, steps, store, actions }: DialogProps) {
  const draft = store.st.nameDraft;
  const shown = draft.trim() || steps.nickname;
  return (
    <ScenePanel label="叫它的名字" place="top" panelRef={panelRef} className="diary-dialog rename-dialog">
      <Head title="给它起个名字" onClose={() => steps.closePanels()} />
      <div className="rename-plate">
        <img src={posePicture('idle', steps.reduced)} alt="" aria-hidden="true" />
        <span className="rename-plate__board diary-hand">{shown}</span>
      </div>
      <label className="records-field">
        <span>刻在木牌上的新名字</span>
        <input
          type="text"
          maxLength={32}
          aria-label="它的名字"
          data-first-focus
          value={draft}
          onChange={(e) => store.patch({ nameDraft: e.target.value })}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void actions.saveName();
            }
          }}
        />
      </label>
      <p className="diary-caption">
        <Unbroken text="每次你叫我，我都会竖起耳朵听（1–16 个字）" />
      </p>
      <PanelError text={steps.panelError} />
      <div className="diary-row">
        <button type="button" className="btn btn--primary btn--small" disabled={steps.busy} onClick={() => void actions.saveName()}>
          {steps.busy ? '刻名字中…' : '就叫这个啦'}
        </button>
        <button type="button" className="btn btn--ghost btn--small" onClick={() => steps.closePanels()}>
          先不改
        </button>
      </div>
    </ScenePanel>
  );
}

export function StageDialog({ panelRef, steps, store, actions }: DialogProps) {
  const exp = store.st.stageExperience;
  if (!exp) return null;
  const retry = store.st.stageRetry;
  return (
    <ScenePanel label={exp.title} place="top" panelRef={panelRef} className="diary-dialog stage-dialog">
      <Head title={exp.title} onClose={() => steps.closePanels()} />
      <StagePicture id={exp.id} lit={exp.completed || exp.step >= 2} className="stage-dialog__pic" />
      {retry ? (
        <>
          <PanelError text={steps.panelError} />
          <div className="diary-row">
            <button type="button" className="btn btn--primary btn--small" data-first-focus disabled={steps.busy} onClick={() => void actions.openStage(exp)}>
              再试一次
            </button>
            <button type="button" className="btn btn--ghost btn--small" onClick={() => steps.closePanels()}>
              先合上
            </button>
          </div>
        </>
      ) : exp.completed ? (
        <>
          {exp.result && <p className="diary-hand">{exp.result}</p>}
          {stageKeepsakeNotes[exp.id] && <p className="diary-hand">{stageKeepsakeNotes[exp.id]}</p>}
          <p className="diary-caption">「{exp.souvenir}」已经夹进日记本的纪念夹页里，随时可以摆到垫子边。</p>
          <div className="diary-row">
            <button type="button" className="btn btn--primary btn--small" data-first-focus onClick={() => steps.closePanels()}>
              收进日记本
            </button>
            <button type="button" className="btn btn--secondary btn--small" onClick={() => actions.showStageKeepsake(exp)}>
              去看看纪念物
            </button>
          </div>
        </>
      ) : (
        <>
          <p className="diary-hand">{exp.prompt ?? '我正等着和你一起做呢～'}</p>
          <div className="diary-row">
            {exp.choices.length > 0 ? (
              exp.choices.map((c, i) => (
                <button key={c} type="button" className="btn btn--secondary btn--small" data-first-focus={i === 0 || undefined} disabled={steps.busy} onClick={() => void actions.advance('stage', i)}>
                  {c}
                </button>
              ))
            ) : (
              <button type="button" className="btn btn--primary btn--small" data-first-focus disabled={steps.busy} onClick={() => void actions.advance('stage', null)}>
                接着往下看
              </button>
            )}
          </div>
        </>
      )}
      {!retry && <PanelError text={steps.panelError} />}
    </ScenePanel>
  );
}

export function MementoDialog({ panelRef, steps, store, actions, item }: DialogProps & { readonly item: CollectionItem | null }) {
  if (!item) return null;
  return (
    <ScenePanel label={item.title} place="right" panelRef={panelRef} className="diary-dialog memento-dialog">
      <Head title={item.title} onClose={() => steps.closePanels()} />
      <KeepsakeReview steps={steps} store={store} item={item} />
      <p className="diary-caption">收进时间：{formatMonthDayTime(item.at)}</p>
      <PanelError text={steps.panelError} />
      <div className="diary-row">
        <button type="button" className="btn btn--primary btn--small" data-first-focus onClick={() => steps.closePanels()}>
          继续摆在这儿
        </button>
        <button type="button" className="btn btn--ghost btn--small" disabled={steps.busy} onClick={() => void actions.putAwayKeepsake()}>
          收进日记夹页
        </button>
      </div>
    </ScenePanel>
  );
}
