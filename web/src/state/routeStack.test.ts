import { describe, expect, it } from 'vitest';
import type { PageRoute } from '../bridge/snapshot';
import { backRoute, goRoute, initialRouteState, type LeaveGuard, type RouteState } from './routeStack';

type Step = ['go', PageRoute] | ['back'];

function run(steps: Step[], guard: LeaveGuard | null = null): RouteState {
  let state = initialRouteState('life');
  for (const step of steps) state = step[0] === 'go' ? goRoute(state, step[1], guard) : backRoute(state, guard);
  return state;
}

describe('route stack', () => {
  const cases: [string, Step[], PageRoute, PageRoute[]][] = [
    ['starts on the initial page with an empty stack', [], { page: 'life' }, []],
    ['go pushes the current route', [['go', { page: 'settings', param: 'notify' }]], { page: 'settings', param: 'notify' }, [{ page: 'life' }]],
    [
      'back returns to the previous route',
      [['go', { page: 'away' }], ['go', { page: 'settings' }], ['back']],
      { page: 'away' },
      [{ page: 'life' }],
    ],
    ['back with an empty stack shows life', [['back']], { page: 'life' }, []],
    [
      'back twice past the start stays on life',
      [['go', { page: 'rest' }], ['back'], ['back']],
      { page: 'life' },
      [],
    ],
    [
      'going to the same route still pushes it',
      [['go', { page: 'life' }], ['go', { page: 'life' }]],
      { page: 'life' },
      [{ page: 'life' }, { page: 'life' }],
    ],
  ];
  it.each(cases)('%s', (_label, steps, route, stack) => {
    const state = run(steps);
    expect(state.route).toEqual(route);
    expect(state.stack).toEqual(stack);
  });

  it('a guard that holds a target leaves route and stack untouched and sees that target', () => {
    const seen: PageRoute[] = [];
    const holdLife: LeaveGuard = (target) => {
      seen.push(target);
      return target.page === 'life' || target.page === 'rest';
    };
    let state = run([['go', { page: 'settings', param: 'ai' }]]);
    const held = goRoute(state, { page: 'rest' }, holdLife);
    expect(held).toBe(state);
    const heldBack = backRoute(state, holdLife);
    expect(heldBack).toBe(state);
    expect(seen).toEqual([{ page: 'rest' }, { page: 'life' }]);
    state = goRoute(state, { page: 'away' }, holdLife);
    expect(state.route).toEqual({ page: 'away' });
    expect(state.stack).toEqual([{ page: 'life' }, { page: 'settings', param: 'ai' }]);
  });
});
