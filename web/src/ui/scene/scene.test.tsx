// @vitest-environment jsdom
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { otterPoses } from '../otterPoses';
import { Fireflies } from './Fireflies';
import { LoopVideo } from './LoopVideo';
import { restScenes } from './placement';
import { RestBackdrop } from './RestBackdrop';
import { RestPetLayer } from './RestPetLayer';
import { restSceneArt } from './restSceneArt';
import { RestSceneDrawing } from './RestSceneDrawing';
import { RestSceneThumb } from './RestSceneThumb';

// jsdom lays nothing out: every element reports the box size set here, and
// resize observers are driven by hand.
let boxSize = { width: 1536, height: 1024 };
const observers: Array<{ cb: ResizeObserverCallback; el: Element | null }> = [];

class FakeResizeObserver {
  entry: { cb: ResizeObserverCallback; el: Element | null };
  constructor(cb: ResizeObserverCallback) {
    this.entry = { cb, el: null };
    observers.push(this.entry);
  }
  observe(el: Element) {
    this.entry.el = el;
  }
  disconnect() {
    this.entry.el = null;
  }
  unobserve() {}
}

function resizeAll(width: number, height: number) {
  boxSize = { width, height };
  act(() => {
    for (const o of observers) {
      if (o.el) o.cb([{ contentRect: { width, height } } as ResizeObserverEntry], o as unknown as ResizeObserver);
    }
  });
}

beforeEach(() => {
  boxSize = { width: 1536, height: 1024 };
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(
    () => ({ x: 0, y: 0, top: 0, left: 0, right: boxSize.width, bottom: boxSize.height, ...boxSize, toJSON() {} }) as DOMRect,
  );
});

afterEach(() => {
  cleanup();
  observers.length = 0;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function px(value: string): number {
  return Number.parseFloat(value);
}

/** The otter picture's square in its frame: the clip's place plus the picture's place in the clip. */
function otterSquare(container: HTMLElement) {
  const otter = container.querySelector<HTMLImageElement>('.rest-pet-layer__otter')!;
  const clip = otter.parentElement!;
  return {
    left: px(clip.style.left) + px(otter.style.left),
    top: px(clip.style.top) + px(otter.style.top),
    size: px(otter.style.height),
  };
}

describe('RestBackdrop', () => {
  it('shows nothing but the beige box until its size is known', () => {
    boxSize = { width: 0, height: 0 };
    const { container } = render(<RestBackdrop scene="rain" />);
    const box = container.querySelector('.rest-backdrop')!;
    expect(box.children).toHaveLength(0);
    resizeAll(1000, 800);
    const frame = box.querySelector<HTMLElement>('.rest-backdrop__frame')!;
    expect(frame.style.width).toBe('1200px');
    expect(frame.style.left).toBe('-100px');
    expect(box.querySelector('img')!.getAttribute('src')).toBe(restSceneArt.rain.picture);
  });

  it('lays each film over the part of the picture that moves, without a poster of the whole scene', async () => {
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(() => Promise.resolve());
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => ({ ok: true, status: 200, blob: async () => new Blob(['film']) })),
    );
    const { createObjectURL, revokeObjectURL } = URL;
    URL.createObjectURL = () => 'blob:fire';
    URL.revokeObjectURL = () => undefined;
    try {
      const { container, unmount } = render(<RestBackdrop scene="fire" animate />);
      await act(async () => {
        await new Promise((r) => setTimeout(r, 0));
      });
      const video = container.querySelector<HTMLVideoElement>('.rest-backdrop__frame video')!;
      // 108 x 212 pixels at (396, 340) of the 960 x 640 frame the fire was filmed in.
      expect([video.style.left, video.style.top, video.style.width, video.style.height]).toEqual([
        '41.25%',
        '53.125%',
        '11.25%',
        '33.125%',
      ]);
      expect(video.hasAttribute('poster')).toBe(false);
      expect(container.querySelector('.rest-backdrop__picture')).not.toBeNull();
      unmount();
    } finally {
      vi.unstubAllGlobals();
      URL.createObjectURL = createObjectURL;
      URL.revokeObjectURL = revokeObjectURL;
    }
  });

  it('keeps every film box inside its scene', () => {
    for (const scene of restScenes) {
      const { left, top, width, height } = restSceneArt[scene].videoBox;
      expect(left >= 0 && top >= 0 && left + width <= 1 && top + height <= 1 && width > 0 && height > 0).toBe(true);
    }
  });

  it('aligns a very wide box on the seat and follows resizes', () => {
    boxSize = { width: 3000, height: 1000 };
    const { container } = render(<RestBackdrop scene="forest" focus="right" />);
    const frame = container.querySelector<HTMLElement>('.rest-backdrop__frame')!;
    // forest seat middle: 1 - 0.355 - 0.1025 = 0.5425 of 2000 art pixels.
    expect(px(frame.style.top)).toBe(Math.round(500 - 0.5425 * 2000));
    expect(px(frame.style.left)).toBe(0);
    resizeAll(1200, 1000);
    expect(px(frame.style.top)).toBe(0);
    expect(px(frame.style.left)).toBe(1200 - 1536 * (1000 / 1024));
  });

  it('falls back to the drawing of the same scene when the picture fails', () => {
    const { container } = render(<RestBackdrop scene="snow" animate />);
    fireEvent.error(container.querySelector('img')!);
    expect(container.querySelector('img')).toBeNull();
    const drawing = container.querySelector('svg.rest-drawing')!;
    expect(drawing.getAttribute('data-scene')).toBe('snow');
    // The drawing stands alone: no film is laid over it.
    expect(container.querySelector('video')).toBeNull();
  });
});

describe('RestPetLayer', () => {
  it('sits the scene default pose on its seat, napping at napHeight', () => {
    const { container } = render(<RestPetLayer scene="rain" />);
    const otter = container.querySelector<HTMLImageElement>('.rest-pet-layer__otter')!;
    expect(otter.getAttribute('src')).toBe(otterPoses.nap.loop);
    const { size, top } = otterSquare(container);
    expect((size * (912 - 533)) / 1024).toBeCloseTo(0.14 * 1024, 1);
    expect(top + (size * 912) / 1024).toBeCloseTo(0.715 * 1024, 1);
    // The shadow is cast from the box the picture is clipped to.
    expect(otter.style.filter).toBe('');
    expect(otter.parentElement!.style.filter).toBe('drop-shadow(0 8px 14px rgba(52, 34, 18, 0.24))');
  });

  it('uses the room seat without a scene and the still when reduced or loopless', () => {
    const { container, rerender } = render(<RestPetLayer pose={null} reduced />);
    const otter = () => container.querySelector<HTMLImageElement>('.rest-pet-layer__otter')!;
    expect(otter().getAttribute('src')).toBe(otterPoses.read.still);
    expect(otterSquare(container).left + otterSquare(container).size / 2).toBeCloseTo(0.625 * 1536, 1);
    rerender(<RestPetLayer scene="sea" pose="welcome" />);
    expect(otter().getAttribute('src')).toBe(otterPoses.welcome.still);
    rerender(<RestPetLayer scene="sea" room pose="idle" />);
    expect(otterSquare(container).left + otterSquare(container).size / 2).toBeCloseTo(0.625 * 1536, 1);
  });

  it('answers a touch on the body without passing the click on', () => {
    const onInteract = vi.fn();
    const outer = vi.fn();
    const { getByRole, rerender } = render(
      <div onClick={outer}>
        <RestPetLayer scene="cafe" pose="nap" onInteract={onInteract} />
      </div>,
    );
    const button = getByRole('button');
    expect(button.getAttribute('aria-label')).toBe('轻轻摸摸打盹的小水獭，换坐姿看书');
    expect(px(button.style.height)).toBeCloseTo(0.138 * 1024, 1);
    fireEvent.click(button);
    expect(onInteract).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();
    rerender(
      <div onClick={outer}>
        <RestPetLayer scene="cafe" pose="read" onInteract={onInteract} />
      </div>,
    );
    expect(getByRole('button').getAttribute('aria-label')).toBe('轻轻摸摸看书的小水獭，让它蜷着打盹');
  });

  it('hides an otter whose picture fails until the pose changes', () => {
    const { container, rerender } = render(<RestPetLayer scene="fire" pose="read" />);
    fireEvent.error(container.querySelector('.rest-pet-layer__otter')!);
    expect(container.querySelector('.rest-pet-layer__otter')).toBeNull();
    rerender(<RestPetLayer scene="fire" pose="read" />);
    expect(container.querySelector('.rest-pet-layer__otter')).toBeNull();
    rerender(<RestPetLayer scene="fire" pose="nap" />);
    expect(container.querySelector('.rest-pet-layer__otter')).not.toBeNull();
  });

  it('stays on the seat the backdrop shows in a very wide box', () => {
    boxSize = { width: 3000, height: 1000 };
    const { container } = render(
      <>
        <RestBackdrop scene="rain" />
        <RestPetLayer scene="rain" />
      </>,
    );
    const backdrop = container.querySelector<HTMLElement>('.rest-backdrop__frame')!;
    const pets = container.querySelector<HTMLElement>('.rest-pet-layer__frame')!;
    expect(pets.style.top).toBe(backdrop.style.top);
    expect(pets.style.left).toBe(backdrop.style.left);
  });
});

describe('RestSceneThumb', () => {
  it('shows the thumbnail, and the drawing when it fails to load', () => {
    const { container } = render(<RestSceneThumb scene="fire" />);
    const img = container.querySelector('img')!;
    expect(img.getAttribute('src')).toBe(restSceneArt.fire.thumb);
    fireEvent.error(img);
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('svg.rest-drawing')!.getAttribute('data-scene')).toBe('fire');
  });
});

describe('LoopVideo', () => {
  let play: ReturnType<typeof vi.fn>;
  let pause: ReturnType<typeof vi.fn>;
  let answer: { ok: boolean; status: number };
  let revoked: string[];
  const { createObjectURL, revokeObjectURL } = URL;
  beforeEach(() => {
    play = vi.fn(() => Promise.reject(new Error('not allowed')));
    pause = vi.fn();
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockImplementation(play as () => Promise<void>);
    vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(pause as () => void);
    answer = { ok: true, status: 200 };
    revoked = [];
    let made = 0;
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => ({ ...answer, blob: async () => new Blob(['film'], { type: 'video/mp4' }) })),
    );
    URL.createObjectURL = () => `blob:film-${++made}`;
    URL.revokeObjectURL = (url: string) => revoked.push(url);
  });
  afterEach(() => {
    // The films are let go while the stand-ins are still in place.
    cleanup();
    vi.unstubAllGlobals();
    URL.createObjectURL = createObjectURL;
    URL.revokeObjectURL = revokeObjectURL;
  });

  function setHidden(hidden: boolean) {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
  }

  const loaded = () =>
    act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });

  it('plays from a blob address (the web view opens no film from the app scheme), silently, resting while the page is hidden', async () => {
    const { container, rerender, unmount } = render(<LoopVideo source="/a.mp4" poster="/a.webp" />);
    // Until the film is fetched the still under it shows.
    expect(container.querySelector('video')).toBeNull();
    await loaded();
    expect(fetch).toHaveBeenCalledWith('/a.mp4');
    const video = container.querySelector('video')!;
    expect(video.getAttribute('src')).toBe('blob:film-1');
    expect(video.muted).toBe(true);
    expect(video.loop).toBe(true);
    expect(video.getAttribute('aria-hidden')).toBe('true');
    expect(video.tabIndex).toBe(-1);
    expect(video.hasAttribute('disablepictureinpicture')).toBe(true);
    expect(play).toHaveBeenCalledTimes(1);
    setHidden(true);
    expect(pause).toHaveBeenCalledTimes(1);
    setHidden(false);
    expect(play).toHaveBeenCalledTimes(2);
    rerender(<LoopVideo source="/a.mp4" poster="/a.webp" playing={false} />);
    expect(pause).toHaveBeenCalledTimes(2);
    setHidden(false);
    expect(play).toHaveBeenCalledTimes(2);
    // Another film: the old address is let go and the new one plays.
    rerender(<LoopVideo source="/b.mp4" poster="/b.webp" />);
    await loaded();
    expect(revoked).toEqual(['blob:film-1']);
    expect(container.querySelector('video')!.getAttribute('src')).toBe('blob:film-2');
    unmount();
    expect(revoked).toEqual(['blob:film-1', 'blob:film-2']);
  });

  it('goes away on a failed fetch or a load error, leaving the still', async () => {
    answer = { ok: false, status: 404 };
    const missing = render(<LoopVideo source="/a.mp4" poster="/a.webp" />);
    await loaded();
    expect(missing.container.querySelector('video')).toBeNull();
    missing.unmount();

    answer = { ok: true, status: 200 };
    const { container } = render(<LoopVideo source="/a.mp4" poster="/a.webp" />);
    await loaded();
    fireEvent.error(container.querySelector('video')!);
    expect(container.querySelector('video')).toBeNull();
  });
});

describe('RestSceneDrawing', () => {
  it('draws every scene on one covering, hidden canvas with its particles', () => {
    const counts: Record<string, [string, number]> = {
      rain: ['.rd-rain', 34],
      forest: ['.rd-leaf', 14],
      sea: ['.rd-wave', 8],
      fire: ['.rd-spark', 9],
      cafe: ['.rd-steam', 3],
      snow: ['.rd-snow', 42],
    };
    for (const scene of restScenes) {
      const { container, unmount } = render(<RestSceneDrawing scene={scene} />);
      const svg = container.querySelector('svg')!;
      expect(svg.getAttribute('viewBox')).toBe('0 0 1200 800');
      expect(svg.getAttribute('preserveAspectRatio')).toBe('xMidYMid slice');
      expect(svg.getAttribute('aria-hidden')).toBe('true');
      expect(svg.getAttribute('focusable')).toBe('false');
      const [selector, count] = counts[scene];
      expect(svg.querySelectorAll(selector)).toHaveLength(count);
      unmount();
    }
  });

  it('starts the weather under way and keeps two drawings from sharing ids', () => {
    const { container } = render(
      <>
        <RestSceneDrawing scene="rain" />
        <RestSceneDrawing scene="rain" />
      </>,
    );
    const streak = container.querySelectorAll<SVGElement>('.rd-rain')[3];
    expect(streak.style.animationDelay).toBe('-0.33s');
    expect(streak.style.animationDuration).toBe('1.39s');
    const clips = [...container.querySelectorAll('clipPath')].map((c) => c.id);
    expect(new Set(clips).size).toBe(clips.length);
    expect(container.querySelectorAll('svg')[1].querySelector('[clip-path]')!.getAttribute('clip-path')).toBe(
      `url(#${clips[1]})`,
    );
  });

  it('draws three warm fireflies', () => {
    const { container } = render(<Fireflies />);
    const dots = [...container.querySelectorAll('circle')].map((c) => [c.getAttribute('cx'), c.getAttribute('r')]);
    expect(dots).toEqual([
      ['34', '3.2'],
      ['166', '2.4'],
      ['118', '2'],
    ]);
    expect(container.querySelector('svg')!.getAttribute('viewBox')).toBe('0 0 200 160');
  });
});
