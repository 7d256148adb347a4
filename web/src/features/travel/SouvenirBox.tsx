import type { CollectibleView } from '../../bridge/snapshot';
import { Unbroken } from '../../ui/Unbroken';
import { souvenirPictures, stonePicture } from './art';
import { souvenirKind, souvenirStory } from './model';

export interface SouvenirBoxProps {
  readonly nickname: string;
  readonly collectibles: readonly CollectibleView[];
  readonly onClose: () => void;
}

/** The wooden box of things the pet picked up by the road. */
export function SouvenirBox({ nickname, collectibles, onClose }: SouvenirBoxProps) {
  return (
    <div className="travel-modal" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <section className="travel-box" role="dialog" aria-modal="true" aria-label="路边收藏">
        <header className="travel-box__head">
          <div>
            <p className="travel-kicker">ROADSIDE SPECIMENS</p>
            <h2 className="travel-box__title">{`${nickname}的路边收藏盒`}</h2>
          </div>
          <span className="travel-badge">
            <Unbroken text={`共 ${collectibles.length} 件`} />
          </span>
          <button type="button" className="travel-close" aria-label="合上路边收藏盒" onClick={onClose} autoFocus>
            ×
          </button>
        </header>
        {collectibles.length === 0 ? (
          <div className="travel-box__empty">
            <img src={stonePicture} alt="" aria-hidden="true" />
            <p>盒子里还空着呢～等它顺着木桥替你逛完真实风景回来，路上拾到的小石头、落叶和票根都会收进这里。</p>
          </div>
        ) : (
          <ul className="travel-box__grid">
            {collectibles.map((c) => {
              const story = souvenirStory(c.text);
              return (
                <li key={c.id} className="travel-specimen">
                  <img src={souvenirPictures[souvenirKind(c.family)]} alt="" aria-hidden="true" />
                  <strong>{c.name}</strong>
                  <span className="travel-specimen__where">
                    <Unbroken text={`${c.placeName} · 第 ${c.visitCount} 次`} />
                  </span>
                  {story && <p>{story}</p>}
                </li>
              );
            })}
          </ul>
        )}
      </section>
    </div>
  );
}
