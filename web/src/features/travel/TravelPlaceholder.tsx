import { PagePlaceholder } from '../../ui/PagePlaceholder';

export function TravelPlaceholder() {
  return (
    <div className="page-fill">
      <PagePlaceholder name="travel" />
    </div>
  );
}
