import { PagePlaceholder } from '../../ui/PagePlaceholder';

export function AwayPlaceholder() {
  return <PagePlaceholder name="away" />;
}
