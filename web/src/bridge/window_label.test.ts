import { describe, expect, it } from 'vitest';
import { windowLabel, type WindowLabel } from './window_label';

describe('windowLabel', () => {
  const cases: [string, WindowLabel][] = [
    ['#main', 'main'],
    ['#cloud', 'cloud'],
    ['#cloud-preview', 'cloud-preview'],
    ['#receipt', 'receipt'],
    ['#cloud?silent=1', 'cloud'],
    ['#receipt?', 'receipt'],
    ['', 'main'],
    ['#', 'main'],
    ['#cloud-', 'main'],
    ['#Cloud', 'main'],
    ['#?cloud', 'main'],
    ['#settings', 'main'],
  ];
  it.each(cases)('reads %j as %s', (hash, label) => {
    expect(windowLabel(hash)).toBe(label);
  });
});
