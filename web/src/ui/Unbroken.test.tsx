// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Unbroken } from './Unbroken';

afterEach(cleanup);

function pairsOf(text: string): { pairs: string[]; whole: string } {
  const { container } = render(
    <p>
      <Unbroken text={text} />
    </p>,
  );
  return {
    pairs: [...container.querySelectorAll('.unbroken')].map((s) => s.textContent ?? ''),
    whole: container.textContent ?? '',
  };
}

describe('a number keeps its unit, and a range its ends, on one line', () => {
  it.each([
    ['21 小时 25 分钟', ['21 小时', '25 分钟']],
    ['最长连续 45 分钟', ['45 分钟']],
    ['75 分钟没有离开座位了，起身走两步吧。', ['75 分钟']],
    ['欢迎回来。刚才离开了约 1 小时 5 分钟，如果有顺便喝水或走动，点一下记下来吧。', ['1 小时', '5 分钟']],
    ['12 秒', ['12 秒']],
    ['今天也要好好照顾自己', []],
    // Ranges and their units, ratios, times and bare numbers.
    ['远眺与活动引导的默认计时，5—300 秒', ['5—300 秒']],
    ['杯子容量需在 100—800 毫升之间', ['100—800 毫升']],
    ['音量需在 0—100% 之间', ['0—100%']],
    ['秒（5—60）', ['5—60']],
    ['每日日切点（如凌晨 02:00—05:00）', ['02:00—05:00']],
    ['1200/1700ml', ['1200/1700ml']],
    ['按膳食指南默认 1700 mL，大约 7 杯', ['1700 mL', '7 杯']],
    ['点确认后 1.8 秒轻收弹窗', ['1.8 秒']],
    ['一键开启 1h / 2h 勿扰', ['1h', '2h']],
    ['第 2025 号，共 3', []],
    // Counting words and the units of the pages' captions.
    ['已连通 · 42 ms', ['42 ms']],
    ['常在 18 点收尾', ['18 点']],
    ['约 300 米 · 1 位旅伴', ['300 米', '1 位']],
    ['昵称最多 16 个可见字符，当前 17 个', ['16 个', '17 个']],
    ['还剩 3 个字', ['3 个字']],
    // A date with hyphens, which WebKit would break after a hyphen.
    ['No. 0003 · 2026-12-14', ['2026-12-14']],
    ['DAILY · 2026-12-14 · Vemora', ['2026-12-14']],
    ['2026-12-14 至 2026-12-20 · 共 7 天', ['2026-12-14', '2026-12-20', '7 天']],
  ])('%s', (text, pairs) => {
    const got = pairsOf(text);
    expect(got.pairs).toEqual(pairs);
    // The text read, copied and compared keeps its plain spaces.
    expect(got.whole).toBe(text);
  });

  it('the pair does not wrap', () => {
    const css = readFileSync(join(__dirname, 'styles', 'base.css'), 'utf8');
    expect(css).toMatch(/\.unbroken\s*\{[^}]*white-space:\s*nowrap/);
  });
});
