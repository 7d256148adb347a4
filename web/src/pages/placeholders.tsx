import { useApp } from '../frame/appContext';
import { PagePlaceholder } from './PagePlaceholder';
import type { CloudSurfaceProps, HomeSceneProps, OnboardingProps, SettingsPageProps } from './types';

export function HomeScenePlaceholder({ param }: HomeSceneProps) {
  return (
    <div className="home-scene page-fill" data-param={param ?? undefined}>
      <PagePlaceholder name="life" />
    </div>
  );
}

export function OnboardingPlaceholder({ replay, startStep }: OnboardingProps) {
  return (
    <div className="onboarding-layer" data-replay={replay ? '1' : '0'} data-step={startStep ?? 0}>
      <PagePlaceholder name="onboarding" />
    </div>
  );
}

export function RestPlaceholder() {
  return (
    <div className="page-fill">
      <PagePlaceholder name="rest" />
    </div>
  );
}

export function TravelPlaceholder() {
  return (
    <div className="page-fill">
      <PagePlaceholder name="travel" />
    </div>
  );
}

export function AwayPlaceholder() {
  return <PagePlaceholder name="away" />;
}

export function SettingsPlaceholder({ section }: SettingsPageProps) {
  return <PagePlaceholder name={`settings:${section}`} />;
}

// The bubble and the receipt window draw nothing until a snapshot arrives.
export function CloudPlaceholder({ preview }: CloudSurfaceProps) {
  const { snap } = useApp();
  if (!snap) return null;
  return <div className="cloud-placeholder" data-preview={preview ? '1' : '0'} />;
}

export function ReceiptPlaceholder() {
  const { snap } = useApp();
  if (!snap) return null;
  return <div className="receipt-placeholder" />;
}
