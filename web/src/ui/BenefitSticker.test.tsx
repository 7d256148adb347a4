// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { benefitArt } from './benefit';
import { BenefitSticker } from './BenefitSticker';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('BenefitSticker', () => {
  it('shows the still poster and never fetches with reduced motion', () => {
    const fetchSpy = vi.fn();
    vi.stubGlobal('fetch', fetchSpy);
    const { container } = render(<BenefitSticker kind="eyes" reduced />);
    const img = container.querySelector('img')!;
    expect(img.getAttribute('src')).toBe(benefitArt.eyes.poster);
    expect(img.getAttribute('aria-hidden')).toBe('true');
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it('falls back to the file address when the fetch fails', async () => {
    vi.stubGlobal('fetch', vi.fn().mockRejectedValue(new Error('offline')));
    const { container } = render(<BenefitSticker kind="water" />);
    await act(async () => undefined);
    expect(container.querySelector('img')!.getAttribute('src')).toBe(benefitArt.water.animated);
  });
});
