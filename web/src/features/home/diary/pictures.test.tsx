// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { JourneyMap, SouvenirPicture, StagePicture } from './pictures';

afterEach(cleanup);

const src = () => document.querySelector('img')?.getAttribute('src') ?? '';

describe('journey pictures', () => {
  it('finds a discovery keepsake by its souvenir id, and draws a pebble for an unknown one', () => {
    const { rerender } = render(<SouvenirPicture id="disc_home_window" />);
    expect(src()).toMatch(/souv_home_window/);
    rerender(<SouvenirPicture id={null} />);
    expect(src()).toMatch(/souv_trip_river/);
    rerender(<SouvenirPicture id="souv_stage_2" />);
    expect(document.querySelector('.stage-pic image')?.getAttribute('href')).toMatch(/stage_2/);
    rerender(<SouvenirPicture id="souv_lost" />);
    expect(document.querySelector('img')).toBeNull();
    expect(document.querySelector('svg.souvenir-pic path')).not.toBeNull();
  });

  it('lights the lamp of stage 3 only, and shows a blank card for an unknown stage', () => {
    const { rerender } = render(<StagePicture id="stage_3" />);
    expect(document.querySelector('.stage-pic__glow')).not.toBeNull();
    rerender(<StagePicture id="stage_3" lit={false} />);
    expect(document.querySelector('.stage-pic__glow')).toBeNull();
    rerender(<StagePicture id="stage_1" />);
    expect(document.querySelector('.stage-pic__glow')).toBeNull();
    rerender(<StagePicture id="stage_9" />);
    expect(document.querySelector('[aria-label="空白卡片"]')).not.toBeNull();
  });

  it('walks the whole path at a step past its end, with the last dot current', () => {
    render(<JourneyMap journeyId="trip_river" step={7} />);
    expect(document.querySelector('image')?.getAttribute('href')).toMatch(/trip_river/);
    const paths = [...document.querySelectorAll('path')].map((p) => p.getAttribute('d'));
    expect(paths[1]).toBe(paths[0]);
    const dots = [...document.querySelectorAll('circle')].map((c) => Number(c.getAttribute('r')));
    expect(dots).toEqual([6, 6, 6, 9]);
  });
});
