import { describe, expect, it } from 'vitest';
import { failureText } from './failure_text';

describe('failureText', () => {
  it.each([
    ['后端的话', '后端的话'],
    ['', '兜底'],
    [new Error('出错了'), '出错了'],
    [new Error(''), '兜底'],
    [{ message: '对象里的话' }, '对象里的话'],
    [{ message: '' }, '兜底'],
    [{ message: 3 }, '兜底'],
    [['a'], '兜底'],
    [undefined, '兜底'],
  ] as [unknown, string][])('%j reads %j', (error, text) => {
    expect(failureText(error, '兜底')).toBe(text);
  });
});
