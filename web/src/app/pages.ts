// The one table through which the frame draws every page and window
// surface. Each entry is replaced by the real page as it is built.

import { createElement, type ComponentType } from 'react';
import { AwayPage } from '../features/away/AwayPage';
import { AwayReturnCard } from '../features/away/AwayReturnCard';
import { CloudPlaceholder, type CloudSurfaceProps } from '../features/cloud/CloudPlaceholder';
import { HomeScene, type HomeSceneParts, type HomeSceneProps } from '../features/home/HomeScene';
import { Onboarding, type OnboardingProps } from '../features/onboarding/Onboarding';
import { OffworkButton, WeeklyButton } from '../features/receipt/PrintButtons';
import { ReceiptWindow } from '../features/receipt/ReceiptWindow';
import { RestNook } from '../features/rest/RestNook';
import { SettingsPage, type SettingsPageProps } from '../features/settings/SettingsPage';
import { TicketBook } from '../features/travel/TicketBook';
import { TravelPage } from '../features/travel/TravelPage';

export type { CloudSurfaceProps, HomeSceneProps, OnboardingProps, SettingsPageProps };

export interface PageTable {
  /** The home scene: the "life" page and the backdrop of every sheet. */
  readonly home: ComponentType<HomeSceneProps>;
  /** The layer laid over the home scene until onboarding is done or while replayed. */
  readonly onboarding: ComponentType<OnboardingProps>;
  readonly rest: ComponentType;
  readonly travel: ComponentType;
  readonly away: ComponentType;
  readonly settings: ComponentType<SettingsPageProps>;
  /** The "cloud" and "cloud-preview" windows. */
  readonly cloud: ComponentType<CloudSurfaceProps>;
  /** The "receipt" window. */
  readonly receipt: ComponentType;
}

/** The pieces of other pages the home scene shows in its own places. */
const homeParts: HomeSceneParts = { AwayReturnCard, OffworkButton, WeeklyButton, TicketBook };

function Home(props: HomeSceneProps) {
  return createElement(HomeScene, { ...props, parts: props.parts ?? homeParts });
}

export const pages: PageTable = {
  home: Home,
  onboarding: Onboarding,
  rest: RestNook,
  travel: TravelPage,
  away: AwayPage,
  settings: SettingsPage,
  cloud: CloudPlaceholder,
  receipt: ReceiptWindow,
};
