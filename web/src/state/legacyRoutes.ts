import type { PageRoute } from '../bridge/snapshot';

// Older versions of the back end and routes kept in storage still name the
// pages that later moved into the home scene's book; they land on the same
// content under "life".
export function mapLegacyPage(route: PageRoute): PageRoute | null {
  const param = route.param ?? null;
  switch (route.page) {
    case 'journal':
    case 'today':
      return { page: 'life', param: 'book:home' };
    case 'review':
      return { page: 'life', param: 'book:review' };
    case 'growth':
      return { page: 'life', param: 'book:growth' };
    case 'care':
    case 'records':
    case 'rhythm':
    case 'recovery':
      return { page: 'life', param: 'book:records' };
    case 'record':
      return { page: 'life', param: param ? `book:record:${param}` : 'book:records' };
    case 'action':
      return { page: 'life', param: param ? `action:${param}` : 'action:water' };
    default:
      return null;
  }
}
