// What the frame hands each page it draws.

export interface HomeSceneProps {
  /** The life route's param: a book page or a quick action ("book:home", "action:water"). */
  readonly param?: string | null;
}

export interface OnboardingProps {
  /** Shown again on request after it was completed. */
  readonly replay: boolean;
  /** The replay's first step; absent outside a replay. */
  readonly startStep?: number;
  onClose(): void;
}

export interface SettingsPageProps {
  /** The section key, "overview" when the route names none. */
  readonly section: string;
}

export interface CloudSurfaceProps {
  readonly preview: boolean;
  readonly silent: boolean;
}
