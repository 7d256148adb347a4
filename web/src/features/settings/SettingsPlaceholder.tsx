import { PagePlaceholder } from '../../ui/PagePlaceholder';

export interface SettingsPageProps {
  /** The section key, "overview" when the route names none. */
  readonly section: string;
}

export function SettingsPlaceholder({ section }: SettingsPageProps) {
  return <PagePlaceholder name={`settings:${section}`} />;
}
