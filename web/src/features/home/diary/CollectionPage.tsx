// The growth album: the five stages and the stage experiences on the left;
// on the right a journey letter, a keepsake, or the list of both.

import type { CollectionItem, ExperienceView } from '../../../bridge/snapshot';
import { stageNames } from '../../../lib/stages';
import { useDrawnInTurn } from '../../../lib/drawnInTurn';
import { formatMonthDayTime } from '../../../lib/time';
import { posePicture } from '../../../ui/otterPoses';
import { PanelError } from '../../../ui/PanelError';
import type { DiaryActions } from './actions';
import { KeepsakeReview } from './KeepsakeReview';
import { journeyChapters, journeyStatus, letterPage, letterPlace, mapStops, stageKeepsakeNotes } from './model';
import { JourneyMap, pathNotePicture, SouvenirPicture, StagePicture } from './pictures';
import type { DiaryStore, SceneSteps } from './state';

export interface CollectionPageProps {
  readonly steps: SceneSteps;
  readonly store: DiaryStore;
  readonly actions: DiaryActions;
}

export function CollectionPage({ steps, store, actions }: CollectionPageProps) {
  const { snap } = steps;
  const growth = snap.growth;
  const stage = snap.totals?.stage ?? 0;
  const experiences = (growth?.stageExperiences ?? []).filter((x) => x.unlocked || x.completed);
  return (
    <div className="diary-spread diary-spread--collection">
      <section className="diary-page diary-page--left" aria-label="左页">
        <header className="diary-head">
          <p className="diary-kicker">成长贴纸与瞬间</p>
          <h3 className="diary-title">{snap.totals?.stageName}</h3>
          <span className="diary-postmark">累计活力 {snap.totals?.energy ?? 0}</span>
        </header>
        <ol className="stage-dots" aria-label="成长阶段">
          {stageNames.map((name, i) => (
            <li key={name} className={`stage-dot ${i < stage ? 'is-done' : i === stage ? 'is-now' : 'is-future'}`}>
              {name}
            </li>
          ))}
        </ol>
        <div className="album-polaroids">
          {experiences.map((x) => (
            <div key={x.id} className="album-polaroid">
              <span className="diary-tape" aria-hidden="true" />
              <StagePicture id={x.id} lit={x.completed || x.step >= 2} />
              <p className="album-polaroid__title">{x.title}</p>
              <p className="diary-hand">{x.completed ? (stageKeepsakeNotes[x.id] ?? x.summary) : x.summary}</p>
              {!x.completed && (
                <button
                  type="button"
                  className="btn btn--secondary btn--small"
                  disabled={steps.busy || !steps.home}
                  onClick={() => {
                    steps.closePanels(false);
                    void actions.openStage(x);
                  }}
                >
                  {!steps.home ? '等它回来' : x.started ? '接着一起做' : '一起做'}
                </button>
              )}
            </div>
          ))}
        </div>
        {growth?.nextPreview && <p className="diary-hand album-preview">{growth.nextPreview}</p>}
      </section>
      <section className="diary-page diary-page--right" aria-label="右页">
        <RightPage steps={steps} store={store} actions={actions} />
      </section>
    </div>
  );
}

function RightPage({ steps, store, actions }: CollectionPageProps) {
  const { snap } = steps;
  const { st, patch } = store;
  const collection = snap.growth?.collection ?? [];
  const displayed = collection.find((c) => c.id === snap.displayCollectionId) ?? null;

  if (st.selectedJourneyId && st.journey) {
    return <JourneyLetter steps={steps} store={store} actions={actions} journey={st.journey} />;
  }
  const keepsake = st.selectedKeepsake ? (collection.find((c) => c.id === st.selectedKeepsake) ?? null) : null;
  if (keepsake) {
    const waiting = st.pendingSwap === keepsake.id;
    const isShown = displayed?.id === keepsake.id;
    return (
      <div className="album-detail">
        <div className="diary-records__head">
          <button type="button" className="diary-link" onClick={() => patch({ selectedKeepsake: null, pendingSwap: null })}>
            ← 返回纪念夹页
          </button>
          <span className="diary-caption">{formatMonthDayTime(keepsake.at)}</span>
        </div>
        <h3 className="diary-title">{keepsake.title}</h3>
        {keepsake.souvenir ? <KeepsakeReview steps={steps} store={store} item={keepsake} /> : <p className="diary-hand">{keepsake.text}</p>}
        {keepsake.souvenir && !isShown && !waiting && (
          <button type="button" className="btn btn--primary btn--small" disabled={steps.busy} onClick={() => actions.requestDisplay(keepsake)}>
            摆在垫子边
          </button>
        )}
        {keepsake.souvenir && waiting && (
          <div role="alertdialog" aria-label="换一件展示" className="album-swap">
            <p>
              垫边已经放着{displayed?.title ?? '一件东西'}，要换成{keepsake.title}吗？
            </p>
            <div className="diary-row">
              <button type="button" className="btn btn--primary btn--small" disabled={steps.busy} onClick={() => void actions.setDisplay(keepsake)}>
                换这件
              </button>
              <button type="button" className="btn btn--ghost btn--small" onClick={() => patch({ pendingSwap: null })}>
                先不换
              </button>
            </div>
          </div>
        )}
        {keepsake.souvenir && isShown && (
          <button type="button" className="btn btn--ghost btn--small" disabled={steps.busy} onClick={() => void actions.putAwayKeepsake()}>
            收回夹页
          </button>
        )}
        <PanelError text={steps.panelError} />
      </div>
    );
  }

  return <AlbumList steps={steps} store={store} actions={actions} />;
}

/** Keepsake stickers the list opens with: more than the page shows at its largest. */
export const FIRST_STICKERS = 12;
/** Stickers added in each frame after the first. */
export const STICKERS_PER_FRAME = 24;

// The list of keepsakes and letters. Years of trips leave dozens of
// keepsakes, most of them below the fold, so the page opens with the first
// rows and draws the others in the next frames; the letters, which follow
// the stickers, come once every sticker is in place, so nothing already on
// screen moves.
function AlbumList({ steps, store, actions }: CollectionPageProps) {
  const { snap } = steps;
  const { patch } = store;
  const collection = snap.growth?.collection ?? [];
  const displayed = collection.find((c) => c.id === snap.displayCollectionId) ?? null;
  const drawn = useDrawnInTurn(collection.length, FIRST_STICKERS, STICKERS_PER_FRAME);
  const allDrawn = drawn >= collection.length;
  const letters = (snap.growth?.journeys ?? []).filter((j) => j.unlocked || j.completed);
  return (
    <div className="album-list">
      <header className="diary-head">
        <p className="diary-kicker">夹在书页里的小物与信笺</p>
        <h3 className="diary-title">{displayed ? `草地垫边正摆着：${displayed.title}` : '留给纪念物的空白夹页'}</h3>
        {displayed && (
          <button type="button" className="diary-link" disabled={steps.busy} onClick={() => void actions.putAwayKeepsake()}>
            收回夹页
          </button>
        )}
      </header>
      {collection.length > 0 && (
        <ul className="album-stickers">
          {collection.slice(0, drawn).map((c) => (
            <li key={c.id}>
              <button
                type="button"
                className={`album-sticker${displayed?.id === c.id ? ' is-placed' : ''}`}
                onClick={() => patch({ selectedKeepsake: c.id, pendingSwap: null })}
              >
                {c.souvenir ? <SouvenirPicture id={c.id} /> : <img src={pathNotePicture} alt="" aria-hidden="true" />}
                <span className="album-sticker__title">{c.title}</span>
                <span className="diary-caption">{displayed?.id === c.id ? '已摆在垫边' : '点击细看'}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {allDrawn && letters.length > 0 && (
        <section aria-label="已解锁的旧日信笺" className="album-letters">
          {letters.map((j) => (
            <button key={j.id} type="button" className="album-envelope" onClick={() => void actions.openJourney(j)}>
              <span className="album-envelope__flap" aria-hidden="true" />
              <span className="diary-caption">{journeyChapters[j.id]?.chapter ?? j.place}</span>
              <span className="album-envelope__title">{j.title}</span>
              <span className="diary-caption">{journeyStatus(j)}</span>
            </button>
          ))}
        </section>
      )}
      {collection.length === 0 && letters.length === 0 && (
        <div className="album-empty">
          <img src={posePicture('read', true)} alt="" aria-hidden="true" />
          <p className="diary-hand">这一页先留着空白，等我们一起做完左页的成长小事，晒暖的鹅卵石、小杯垫和旧日信笺就会慢慢贴满这里。</p>
        </div>
      )}
      <PanelError text={steps.panelError} />
    </div>
  );
}

function JourneyLetter({ steps, store, actions, journey }: CollectionPageProps & { readonly journey: ExperienceView }) {
  const { snap } = steps;
  const collection = snap.growth?.collection ?? [];
  const page = letterPage(journey);
  const mapStep = journey.completed ? Math.max(0, journey.stepCount - 1) : page;
  const stop = mapStops[Math.min(mapStops.length - 1, mapStep)];
  const souvenir: CollectionItem | null = collection.find((c) => c.id === `souv_${journey.id}`) ?? null;
  return (
    <div className="album-letter">
      <div className="diary-records__head">
        <button
          type="button"
          className="diary-link"
          onClick={() => {
            store.patch({ selectedJourneyId: null, journey: null });
            steps.setPanelError(null);
          }}
        >
          ← 返回纪念夹页
        </button>
        <span className="diary-caption">{journey.completed ? '本章已读完' : `第 ${page + 1} / ${journey.stepCount} 页`}</span>
      </div>
      <h3 className="diary-title">{journey.title}</h3>
      <div className="album-map">
        <JourneyMap journeyId={journey.id} step={mapStep} />
        <span className="album-map__label" style={{ left: `${stop.x}%`, top: `${stop.y}%` }}>
          {letterPlace(journey, page)}
        </span>
      </div>
      {journey.completed ? (
        <>
          <p className="diary-hand">{journey.result ?? '这一章翻到尾页啦，暖意留在书页间。'}</p>
          {souvenir && (
            <div className="album-keepsake">
              <SouvenirPicture id={souvenir.id} />
              <div>
                <p className="diary-label">夹在书页里的纪念物 · {souvenir.title}</p>
                <p className="diary-hand">{souvenir.text}</p>
                {snap.displayCollectionId !== souvenir.id && (
                  <button type="button" className="btn btn--secondary btn--small" disabled={steps.busy} onClick={() => actions.requestDisplay(souvenir)}>
                    摆在垫子边
                  </button>
                )}
              </div>
            </div>
          )}
          <button type="button" className="btn btn--ghost btn--small" onClick={() => store.patch({ selectedJourneyId: null, journey: null })}>
            收好信笺
          </button>
        </>
      ) : (
        <>
          <p className="diary-hand">{journey.prompt ?? journey.summary}</p>
          <PanelError text={steps.panelError} />
          <div className="diary-row">
            {journey.choices.length > 0 ? (
              journey.choices.map((c, i) => (
                <button key={c} type="button" className="btn btn--secondary btn--small" autoFocus={i === 0} disabled={steps.busy} onClick={() => void actions.advance('journey', i)}>
                  {c}
                </button>
              ))
            ) : (
              <button type="button" className="btn btn--primary btn--small" disabled={steps.busy} onClick={() => void actions.advance('journey', null)}>
                {journey.step >= journey.stepCount - 1 ? '读完这一章' : '翻到下一页'}
              </button>
            )}
          </div>
        </>
      )}
    </div>
  );
}
