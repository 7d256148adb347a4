// @vitest-environment jsdom
import { StrictMode } from 'react';
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { STAGE_STILL_SIZES, otterPoses } from '../../ui/otterPoses';
import { OtterActor } from './OtterActor';

// Pictures decoded ahead of a pose change, in order; jsdom has no decode of its own.
let preloads: HTMLImageElement[] = [];
const ownDecode = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'decode');
beforeEach(() => {
  preloads = [];
  Object.defineProperty(HTMLImageElement.prototype, 'decode', {
    configurable: true,
    value(this: HTMLImageElement) {
      preloads.push(this);
      return Promise.resolve();
    },
  });
});
afterEach(() => {
  cleanup();
  if (ownDecode) Object.defineProperty(HTMLImageElement.prototype, 'decode', ownDecode);
  else delete (HTMLImageElement.prototype as { decode?: unknown }).decode;
});

const noTouch = () => undefined;
const shownImages = (root: HTMLElement) => [...root.querySelectorAll<HTMLImageElement>('.otter-actor__img')];

describe('the otter’s pictures', () => {
  it('lets a picture that leaves the stage, and the copy decoded ahead, go of their frames at once', async () => {
    const { container, rerender } = render(<OtterActor pose="idle" reduced={false} onTouch={noTouch} />);
    const loop = shownImages(container)[0];
    expect(loop.getAttribute('src')).toBe(otterPoses.idle.loop);

    // A new pose fades in over the loop; with no fade running, it is in at once.
    rerender(<OtterActor pose="read" reduced={false} onTouch={noTouch} />);
    await act(async () => undefined);
    const read = shownImages(container);
    expect(read.map((img) => img.getAttribute('src'))).toEqual([otterPoses.read.loop]);
    expect(loop.isConnected).toBe(false);
    expect(loop.hasAttribute('src')).toBe(false);
    // The preload still holds what is shown, so the picture is not decoded twice.
    expect(preloads.map((img) => img.getAttribute('src'))).toEqual([otterPoses.read.loop]);

    // The window rests: the still replaces the loop, and both the loop and its preload let go.
    rerender(<OtterActor pose="read" reduced onTouch={noTouch} />);
    await act(async () => undefined);
    const still = shownImages(container);
    expect(still.map((img) => img.getAttribute('src'))).toEqual([otterPoses.read.still]);
    expect(read[0].hasAttribute('src')).toBe(false);
    expect(preloads[0].hasAttribute('src')).toBe(false);
    expect(still[0].getAttribute('src')).toBe(otterPoses.read.still);
  });

  it('keeps its picture through development’s trial unmount', async () => {
    const { container } = render(
      <StrictMode>
        <OtterActor pose="nap" reduced onTouch={noTouch} />
      </StrictMode>,
    );
    await act(async () => undefined);
    const [still] = shownImages(container);
    expect(still.getAttribute('src')).toBe(otterPoses.nap.still);
    expect(still.getAttribute('srcset')).toBe(`${otterPoses.nap.fittedStill} 512w, ${otterPoses.nap.still} 1024w`);
  });

  it('offers a still in two sizes and a loop in its one, and decodes ahead what the shown picture will choose', async () => {
    const { container, rerender } = render(<OtterActor pose="nap" reduced onTouch={noTouch} />);
    const [still] = shownImages(container);
    expect(still.getAttribute('srcset')).toBe(`${otterPoses.nap.fittedStill} 512w, ${otterPoses.nap.still} 1024w`);
    expect(still.getAttribute('sizes')).toBe(STAGE_STILL_SIZES);

    rerender(<OtterActor pose="welcome" reduced={false} onTouch={noTouch} />);
    await act(async () => undefined);
    expect(preloads).toHaveLength(1);
    expect(preloads[0].srcset).toBe(`${otterPoses.welcome.fittedStill} 512w, ${otterPoses.welcome.still} 1024w`);
    expect(preloads[0].sizes).toBe(STAGE_STILL_SIZES);
    const [welcome] = shownImages(container);
    expect(welcome.getAttribute('srcset')).toBe(preloads[0].srcset);

    rerender(<OtterActor pose="drink" reduced={false} onTouch={noTouch} />);
    await act(async () => undefined);
    const [drink] = shownImages(container);
    expect(drink.getAttribute('src')).toBe(otterPoses.drink.loop);
    expect(drink.hasAttribute('srcset')).toBe(false);
    expect(drink.hasAttribute('sizes')).toBe(false);
  });
});
