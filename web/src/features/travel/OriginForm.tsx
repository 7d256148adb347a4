import { useRef, useState } from 'react';
import { useAppControls } from '../../state/appContext';
import { failureText } from '../../state/toasts';
import { stampPictures } from './art';
import {
  checkOrigin,
  cityStamps,
  fromLocated,
  fromSearch,
  fromStamp,
  looksForeign,
  resultPlace,
  type LocatedHome,
  type OriginDraft,
} from './model';

export interface OriginFormProps {
  readonly draft: OriginDraft;
  readonly setDraft: (d: OriginDraft) => void;
  readonly changing: boolean;
  readonly hasHome: boolean;
  readonly onLeaveChanging: () => void;
  readonly onSaved: () => void;
  readonly busy: boolean;
  readonly setBusy: (b: boolean) => void;
  readonly hint: string;
  readonly setHint: (h: string) => void;
  readonly query: string;
  readonly setQuery: (q: string) => void;
  readonly results: readonly LocatedHome[];
  readonly setResults: (r: readonly LocatedHome[]) => void;
  readonly coordsOpen: boolean;
  readonly setCoordsOpen: (open: boolean) => void;
}

const PROXY_HINT = ' 若开启了代理或 VPN，定位可能偏移，可直接点上方城市贴纸或搜索手动修改。';

function asList(value: unknown): LocatedHome[] {
  return Array.isArray(value) ? (value as LocatedHome[]) : [];
}

/** The luggage tag on which the user sets where the pet starts from. */
export function OriginForm(p: OriginFormProps) {
  const { invoke, toast } = useAppControls();
  const [locating, setLocating] = useState(false);
  const [searching, setSearching] = useState(false);
  const searchRef = useRef<HTMLInputElement>(null);
  const { draft } = p;

  const edit = (patch: Partial<OriginDraft>) => {
    p.setDraft({ ...draft, ...patch, source: 'manual' });
    p.setHint('');
  };

  const locate = async () => {
    if (locating || p.busy) return;
    setLocating(true);
    try {
      const r = (await invoke('travel_locate_home')) as LocatedHome;
      p.setDraft(fromLocated(r));
      const where = r.city || r.label;
      p.setHint(`已填入 ${where}（城市级大致位置），确认后就能出发。${looksForeign(r) ? PROXY_HINT : ''}`);
      p.setResults([]);
    } catch (error) {
      toast(failureText(error, '没能定位，可直接点城市贴纸或搜索'), 'error');
    } finally {
      setLocating(false);
    }
  };

  const search = async () => {
    const q = p.query.trim();
    if (searching || !q) return;
    setSearching(true);
    try {
      const list = asList(await invoke('travel_search_home', { query: q }));
      p.setResults(list);
      if (list.length === 0) toast('没搜到这个地名', 'error');
    } catch (error) {
      p.setResults([]);
      toast(failureText(error, '搜索失败，请稍后再试'), 'error');
    } finally {
      setSearching(false);
    }
  };

  const pick = (r: LocatedHome) => {
    p.setDraft(fromSearch(r));
    p.setHint(`已选定 ${r.label}${r.city ? ` · ${r.city}` : ''}，点下方确认即可。`);
  };

  const save = async () => {
    if (p.busy || locating) return;
    const check = checkOrigin(draft);
    if (!check.ok) {
      toast(check.message, 'error');
      return;
    }
    p.setBusy(true);
    try {
      await invoke('travel_set_home', check.args);
      toast(p.changing ? '出发地已更新，下次会从这里出发' : '出发地已挂好行李牌', 'success');
      p.onSaved();
    } catch (error) {
      toast(typeof error === 'string' ? error : '保存失败，请重试', 'error');
    } finally {
      p.setBusy(false);
    }
  };

  return (
    <section className="travel-dock travel-origin" aria-labelledby="travel-origin-title">
      <header className="travel-dock__head">
        <h2 id="travel-origin-title" className="travel-dock__title">
          {p.changing ? '换一个出发地' : '我从哪儿出发呀？'}
        </h2>
        <span className="travel-badge">行李牌</span>
        {p.changing && p.hasHome && (
          <button type="button" className="travel-link" onClick={p.onLeaveChanging}>
            先不改了
          </button>
        )}
      </header>

      <div className="travel-stamps" role="group" aria-label="常用城市行李贴">
        {cityStamps.map((s) => (
          <button
            key={s.city}
            type="button"
            className={`travel-stamp${draft.city === s.city ? ' is-marked' : ''}`}
            aria-pressed={draft.city === s.city}
            onClick={() => {
              p.setDraft(fromStamp(s));
              p.setHint(`已贴上「${s.city}」行李牌，点下方就能出发。`);
            }}
          >
            <img src={stampPictures[s.city]} alt="" aria-hidden="true" />
            <span>{s.city}</span>
          </button>
        ))}
      </div>

      <div className="travel-origin__row">
        <button type="button" className="btn btn--secondary btn--small" disabled={locating || p.busy} onClick={() => void locate()}>
          {locating ? '定位中…' : '用网络大致定位'}
        </button>
        <input
          ref={searchRef}
          className="travel-input travel-origin__search"
          type="search"
          aria-label="搜索出发地"
          placeholder="搜城市 / 街区…"
          maxLength={48}
          value={p.query}
          onChange={(e) => p.setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void search();
            }
          }}
        />
        <button type="button" className="btn btn--secondary btn--small" disabled={searching || !p.query.trim()} onClick={() => void search()}>
          {searching ? '搜索中…' : '搜索'}
        </button>
      </div>

      {p.results.length > 0 && (
        <div className="travel-results" role="group" aria-label="出发地搜索结果">
          {p.results.map((r, i) => {
            const place = resultPlace(r);
            return (
              <button key={`${r.label}-${r.lat}-${r.lon}-${i}`} type="button" className="travel-result" onClick={() => pick(r)}>
                <strong>{r.label}</strong>
                {place && <span>{place}</span>}
              </button>
            );
          })}
        </div>
      )}

      {(p.hint || draft.source === 'ip') && (
        <p className="travel-hint" aria-live="polite">
          {p.hint}
          {draft.source === 'ip' && (
            <button
              type="button"
              className="btn btn--ghost btn--small"
              onClick={() => {
                searchRef.current?.focus();
                p.setHint('输入你所在的城市或街区，或展开坐标微调。');
              }}
            >
              不对？换一个
            </button>
          )}
        </p>
      )}

      <button type="button" className="travel-link travel-fold" aria-expanded={p.coordsOpen} onClick={() => p.setCoordsOpen(!p.coordsOpen)}>
        {p.coordsOpen ? '收起经纬度详情' : `当前行李牌：${draft.name} · ${draft.city}（微调坐标）`}
      </button>
      {p.coordsOpen && (
        <div className="travel-coords">
          <label>
            <span>名称</span>
            <input className="travel-input" maxLength={24} value={draft.name} onChange={(e) => edit({ name: e.target.value })} />
          </label>
          <label>
            <span>城市</span>
            <input className="travel-input" maxLength={24} value={draft.city} onChange={(e) => edit({ city: e.target.value })} />
          </label>
          <label>
            <span>纬度</span>
            <input className="travel-input" inputMode="decimal" value={draft.lat} onChange={(e) => edit({ lat: e.target.value })} />
          </label>
          <label>
            <span>经度</span>
            <input className="travel-input" inputMode="decimal" value={draft.lon} onChange={(e) => edit({ lon: e.target.value })} />
          </label>
        </div>
      )}

      <button type="button" className="btn btn--primary btn--block" disabled={p.busy || locating} onClick={() => void save()}>
        {p.changing ? '保存新出发地' : '从这儿出发'}
      </button>
    </section>
  );
}
