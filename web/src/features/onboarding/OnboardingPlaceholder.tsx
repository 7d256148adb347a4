import { PagePlaceholder } from '../../ui/PagePlaceholder';

export interface OnboardingProps {
  /** Shown again on request after it was completed. */
  readonly replay: boolean;
  /** The replay's first step; absent outside a replay. */
  readonly startStep?: number;
  onClose(): void;
}

export function OnboardingPlaceholder({ replay, startStep }: OnboardingProps) {
  return (
    <div className="onboarding-layer" data-replay={replay ? '1' : '0'} data-step={startStep ?? 0}>
      <PagePlaceholder name="onboarding" />
    </div>
  );
}
