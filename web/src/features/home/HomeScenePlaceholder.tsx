import { PagePlaceholder } from '../../ui/PagePlaceholder';

export interface HomeSceneProps {
  /** The life route's param: a book page or a quick action ("book:home", "action:water"). */
  readonly param?: string | null;
}

export function HomeScenePlaceholder({ param }: HomeSceneProps) {
  return (
    <div className="home-scene page-fill" data-param={param ?? undefined}>
      <PagePlaceholder name="life" />
    </div>
  );
}
