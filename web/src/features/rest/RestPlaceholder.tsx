import { PagePlaceholder } from '../../ui/PagePlaceholder';

export function RestPlaceholder() {
  return (
    <div className="page-fill">
      <PagePlaceholder name="rest" />
    </div>
  );
}
