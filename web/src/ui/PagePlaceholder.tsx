import { InlineState } from '.';

// Stands in for a page that is not built yet: the shared empty state, so the
// route, the sheet and the focus rules around it can already be used.
export function PagePlaceholder({ name }: { readonly name: string }) {
  return (
    <div className="page-placeholder" data-page={name}>
      <InlineState kind="empty" title="这一页还在准备中" />
    </div>
  );
}
