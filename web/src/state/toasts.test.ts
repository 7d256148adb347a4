import { describe, expect, it } from 'vitest';
import { dropToast, failureText, pushToast, type Toast } from './toasts';

const t = (id: number): Toast => ({ id, text: `t${id}`, kind: 'info' });

describe('toast list', () => {
  const cases: [number[], number[]][] = [
    [[], [1]],
    [[1], [1, 2]],
    [[1, 2], [1, 2, 3]],
    [[1, 2, 3], [2, 3, 4]],
  ];
  it.each(cases)('showing %j, a new toast leaves %j', (shown, after) => {
    const next = after[after.length - 1];
    expect(pushToast(shown.map(t), t(next)).map((x) => x.id)).toEqual(after);
  });

  it('dropping removes only that toast', () => {
    expect(dropToast([t(1), t(2), t(3)], 2).map((x) => x.id)).toEqual([1, 3]);
    expect(dropToast([t(1)], 9).map((x) => x.id)).toEqual([1]);
  });

  it.each([
    ['后端的话', '后端的话'],
    [new Error('出错了'), '出错了'],
    [['a', 'b'], '操作失败，请重试'],
    [null, '操作失败，请重试'],
    [{ code: 1 }, '操作失败，请重试'],
  ] as [unknown, string][])('failure %j reads %j', (error, text) => {
    expect(failureText(error, '操作失败，请重试')).toBe(text);
  });
});
