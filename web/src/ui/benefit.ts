import benefitWaterWebp from '../assets/benefit/benefit-water.webp';
import benefitWaterPosterWebp from '../assets/benefit/benefit-water-poster.webp';
import benefitEyesWebp from '../assets/benefit/benefit-eyes.webp';
import benefitEyesPosterWebp from '../assets/benefit/benefit-eyes-poster.webp';
import benefitMovementWebp from '../assets/benefit/benefit-movement.webp';
import benefitMovementPosterWebp from '../assets/benefit/benefit-movement-poster.webp';
import type { CareType } from '../bridge/snapshot';

export interface BenefitStep {
  readonly label: string;
  /** Seconds after the sticker appears. */
  readonly delay: number;
}

export interface BenefitArt {
  readonly animated: string;
  readonly poster: string;
  readonly steps: readonly BenefitStep[];
}

/** What a confirmed care does for the body, drawn as a sticker and told in three steps. */
export const benefitArt: Readonly<Record<CareType, BenefitArt>> = {
  water: {
    animated: benefitWaterWebp,
    poster: benefitWaterPosterWebp,
    steps: [
      { label: '润喉', delay: 0.35 },
      { label: '补水', delay: 1.25 },
      { label: '焕活', delay: 2.35 },
    ],
  },
  eyes: {
    animated: benefitEyesWebp,
    poster: benefitEyesPosterWebp,
    steps: [
      { label: '眼肌松开', delay: 0.35 },
      { label: '眼眸润泽', delay: 1.3 },
      { label: '舒适清亮', delay: 2.35 },
    ],
  },
  movement: {
    animated: benefitMovementWebp,
    poster: benefitMovementPosterWebp,
    steps: [
      { label: '紧绷松解', delay: 0.35 },
      { label: '肩背卸力', delay: 1.3 },
      { label: '身体轻快', delay: 2.35 },
    ],
  },
};
