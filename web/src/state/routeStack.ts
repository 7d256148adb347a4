import type { PageRoute } from '../bridge/snapshot';

/** Returns true to hold a navigation (the page asks the user first). */
export type LeaveGuard = (target: PageRoute) => boolean;

export interface RouteState {
  readonly route: PageRoute;
  readonly stack: readonly PageRoute[];
}

export function initialRouteState(page: string): RouteState {
  return { route: { page }, stack: [] };
}

// Both moves return the same state object when the guard holds them, so a
// caller can tell that nothing happened.
export function goRoute(state: RouteState, target: PageRoute, guard: LeaveGuard | null): RouteState {
  if (guard?.(target)) return state;
  return { route: target, stack: [...state.stack, state.route] };
}

export function backRoute(state: RouteState, guard: LeaveGuard | null): RouteState {
  const top = state.stack.length > 0 ? state.stack[state.stack.length - 1] : undefined;
  const target: PageRoute = top ?? { page: 'life' };
  if (guard?.(target)) return state;
  return { route: target, stack: state.stack.slice(0, -1) };
}

export function makeRoute(page: string, param?: string | null): PageRoute {
  return param === undefined || param === null ? { page } : { page, param };
}
