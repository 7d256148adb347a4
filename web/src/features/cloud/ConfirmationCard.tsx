import { BenefitSteps, BenefitSticker } from '../../ui/BenefitSticker';
import { Icon } from '../../ui/Icon';
import { Unbroken } from '../../ui/Unbroken';
import { reliefCareType, type ConfirmCard } from './bubble_model';

export interface ConfirmationCardProps {
  readonly card: ConfirmCard;
  readonly reduced: boolean;
  onClose(): void;
}

/** What the recorded care did, shown until the bubble closes; any click closes it early. */
export function ConfirmationCard({ card, reduced, onClose }: ConfirmationCardProps) {
  const kind = reliefCareType(card.reliefKind);
  return (
    // The whole card is the close target; Escape and the keyboard reach the same close.
    <div className={`cloud-card cloud-card--${card.reliefKind}`} onClick={onClose} role="status">
      <div className="cloud-card__top">
        <span className="cloud-card__seal" aria-hidden="true">
          <Icon name="check" size={16} />
        </span>
        <strong className="cloud-card__headline">
          <Unbroken text={card.headline} />
        </strong>
      </div>
      <div className="cloud-card__body">
        <BenefitSticker kind={kind} reduced={reduced} className="cloud-card__sticker" />
        <div className="cloud-card__text">
          <p className="cloud-card__subline">
            <Unbroken text={card.subline || '身体舒服多啦～'} />
          </p>
          <BenefitSteps kind={kind} className="cloud-card__steps" />
        </div>
      </div>
      {card.reliefPercent !== null && (
        <div
          className="cloud-card__meter"
          role="meter"
          aria-label="舒缓程度"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={card.reliefPercent}
        >
          <span className="cloud-card__meter-fill" style={{ width: `${card.reliefPercent}%` }} />
        </div>
      )}
      <ul className="cloud-card__pills">
        {card.pills.map((pill) => (
          <li key={pill} className="cloud-card__pill">
            {pill}
          </li>
        ))}
      </ul>
      <p className="cloud-card__hint">轻点任意处可提前关闭</p>
    </div>
  );
}
