// A keepsake looked at closely: a postcard that turns over for the home
// keepsake, the found thing and its words for the others, the forest
// keepsake's hand-drawn map and the story it came from.

import type { CollectionItem } from '../../../bridge/snapshot';
import { formatMonthDayTime } from '../../../lib/time';
import { keepsakeStory } from './model';
import { JourneyMap, SouvenirPicture } from './pictures';
import type { DiaryStore, SceneSteps } from './state';

export function KeepsakeReview({ steps, store, item }: { readonly steps: SceneSteps; readonly store: DiaryStore; readonly item: CollectionItem }) {
  const { snap, nickname } = steps;
  const { st, patch } = store;
  const growth = snap.growth;
  const story = keepsakeStory(growth?.collection ?? [], item);
  const source = item.sourceId
    ? ([...(growth?.journeys ?? []), ...(growth?.stageExperiences ?? [])].find((x) => x.id === item.sourceId) ?? null)
    : null;
  const isHome = item.id.includes('home');
  const isForest = item.id.includes('forest');
  return (
    <div className="keepsake-review">
      {isHome ? (
        <div className={`keepsake-postcard${st.postcardFlipped ? ' is-flipped' : ''}`}>
          {!st.postcardFlipped ? (
            <div className="keepsake-postcard__front">
              <SouvenirPicture id={source && ['trip_river', 'home_window', 'special_forest'].includes(source.id) ? `souv_${source.id}` : 'souv_home_window'} />
              <p className="diary-hand">收件人：{nickname}</p>
            </div>
          ) : (
            <div className="keepsake-postcard__back">
              <p className="diary-label">背面的字</p>
              <p className="diary-hand">{item.text}</p>
            </div>
          )}
          <button type="button" className="diary-link" onClick={() => patch((s) => ({ postcardFlipped: !s.postcardFlipped }))}>
            {st.postcardFlipped ? '翻回正面' : '翻一面'}
          </button>
        </div>
      ) : (
        <div className="keepsake-plain">
          <SouvenirPicture id={item.id} />
          <p className="diary-hand">{item.text}</p>
        </div>
      )}
      {isForest && source && (
        <div className="keepsake-map">
          <button type="button" className="diary-link" onClick={() => patch((s) => ({ mapOpen: !s.mapOpen }))}>
            {st.mapOpen ? '收起手绘地图' : '展开手绘地图'}
          </button>
          {st.mapOpen && (
            <>
              <JourneyMap journeyId={source.id} step={Math.max(0, source.stepCount - 1)} />
              {source.trail.length > 0 && (
                <ul className="keepsake-trail">
                  {source.trail.map((t, i) => (
                    <li key={i} className="diary-hand">
                      {t}
                    </li>
                  ))}
                </ul>
              )}
            </>
          )}
        </div>
      )}
      {story && (
        <div className="keepsake-story">
          <button type="button" className="diary-link" onClick={() => patch((s) => ({ storyOpen: !s.storyOpen }))}>
            {st.storyOpen ? '收起当时的故事' : '翻看当时的故事'}
          </button>
          {st.storyOpen && (
            <div>
              <p className="diary-label">{story.title}</p>
              <p className="diary-hand">{story.text}</p>
              <p className="diary-caption">{formatMonthDayTime(story.at)}</p>
            </div>
          )}
        </div>
      )}
    </div>
  );
}
