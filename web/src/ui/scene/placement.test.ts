import { readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { FULL_FRAME_MEDIA } from '../HealingBackground';
import loopBoxes from '../otterLoopBoxes.json';
import { STAGE_STILL_SIZES, otterIconPicture, otterPose, otterPoses, posePicture, poseSources } from '../otterPoses';
import { fireSparks, fireStars, forestLeaves, rainStreaks, seaWaves, snowflakes } from './particles';
import {
  artFrame,
  coverSize,
  poseStageBox,
  poseTouchBox,
  poseTransform,
  roomSeat,
  seatPlacement,
} from './placement';
import { restSceneArt } from './restSceneArt';
import { otterClip } from './RestPetLayer';

describe('pose line-up', () => {
  it.each([
    ['read', -1.855, 0.9679],
    ['nap', -0.342, 0.92],
    ['idle', 0, 1],
    ['travel', -0.049, 1],
    ['welcome', 0.195, 1.0432],
    ['no-such-pose', 0, 1],
  ])('%s shifts by %s %% and scales by %s', (pose, shift, scale) => {
    const t = poseTransform(pose);
    expect(t.shift).toBe(shift);
    expect(t.scale).toBe(scale);
    expect(t.transform).toBe(`translateX(${shift}%) scale(${scale})`);
    expect(t.transformOrigin).toBe('50% 89.0625%');
  });

  it('puts the whole frame on the stage so the reference body stands on the baseline', () => {
    for (const pose of ['idle', 'nap', 'return', 'unknown']) {
      expect(poseStageBox(pose)).toEqual({ left: 54, bottom: 26.548, height: 45.279 });
    }
    // The feet line of the box lands on the baseline (1 - 0.685).
    const box = poseStageBox('idle');
    expect(box.bottom + (112 / 1024) * box.height).toBeCloseTo(31.5, 2);
  });

  it('covers the visible body with the touch area', () => {
    expect(poseTouchBox('idle')).toEqual({ left: 54, bottom: 31.5, height: 32.5, aspect: 432 / 735 });
    expect(poseTouchBox('nap').aspect).toBeCloseTo(631 / 379, 10);
    expect(poseTouchBox('bogus')).toEqual(poseTouchBox('idle'));
  });
});

describe('pose pictures', () => {
  it('shows the loop unless the still is asked for or the pose has none', () => {
    expect(posePicture('idle')).toBe(otterPoses.idle.loop);
    expect(posePicture('idle', true)).toBe(otterPoses.idle.still);
    for (const pose of ['welcome', 'evening'] as const) {
      expect(otterPoses[pose].loop).toBeNull();
      expect(posePicture(pose)).toBe(otterPoses[pose].still);
    }
    expect(posePicture('travelAway')).toMatch(/otter-travel-away-loop/);
    expect(posePicture('travelHome', true)).toMatch(/otter-travel-home\.png/);
    expect(posePicture('mystery')).toBe(otterPoses.idle.loop);
    expect(posePicture('peek')).toMatch(/otter-peek\.png/);
  });

  it('keeps the reaction lengths with the poses that have them', () => {
    const timed = Object.entries(otterPoses)
      .filter(([, p]) => p.durationMs !== null)
      .map(([name, p]) => [name, p.durationMs]);
    expect(timed).toEqual([
      ['drink', 5166],
      ['stretch', 5166],
      ['return', 5208],
    ]);
  });
});

describe('cover fit', () => {
  it.each([
    [1536, 1024, 1536, 1024, 1536, 1024],
    [1000, 500, 1000, 667, 1000, 500],
    [400, 900, 1350, 900, 400, 900],
    [800.6, 600.4, 901, 600, 801, 600],
  ])('%s x %s covers with art %s x %s', (w, h, aw, ah, bw, bh) => {
    expect(coverSize(w, h)).toEqual({ art: { width: aw, height: ah }, box: { width: bw, height: bh } });
  });

  it('waits for a box with an area', () => {
    expect(coverSize(0, 300)).toBeNull();
    expect(coverSize(300, 0)).toBeNull();
  });
});

describe('art frame', () => {
  const rain = restSceneArt.rain.seat;

  it('centres the art, or puts it flush right for the right focus', () => {
    const fit = coverSize(1000, 800)!; // art 1200 x 800
    expect(artFrame(fit, rain, 'center')).toEqual({ left: -100, top: 0, width: 1200, height: 800 });
    expect(artFrame(fit, rain, 'right')).toEqual({ left: -200, top: 0, width: 1200, height: 800 });
    const tall = coverSize(601, 1001)!; // odd overflow rounds
    expect(artFrame(tall, rain, 'center').left).toBe(Math.round((601 - tall.art.width) / 2));
  });

  it('aligns a very wide box on the seat instead of the middle', () => {
    const fit = coverSize(3000, 1000)!; // art 3000 x 2000
    const frame = artFrame(fit, rain, 'center');
    // The seat's vertical middle, 1 - 0.285 - 0.1075 of the art, sits at the box middle.
    expect(frame.top).toBe(Math.round(500 - 0.6075 * 2000));
    expect(frame.top + 0.6075 * frame.height).toBeCloseTo(500, 0);
    // At exactly 2.4 the art is still centred.
    const edge = coverSize(2400, 1000)!;
    expect(artFrame(edge, rain, 'center').top).toBe(Math.round((1000 - edge.art.height) / 2));
  });
});

describe('seat placement', () => {
  it('sits the napping otter at the scene napHeight, others at the seat height', () => {
    const w = 1536;
    const h = 1024;
    const nap = seatPlacement(restSceneArt.rain.seat, 'nap', w, h);
    const [, napTop, , napBottom] = otterPoses.nap.bounds;
    // Visible body: 0.14 of the art height, feet on the seat line, centred on seat x.
    expect((nap.size * (napBottom - napTop)) / 1024).toBeCloseTo(0.14 * h, 6);
    expect(nap.top + (nap.size * napBottom) / 1024).toBeCloseTo((1 - 0.285) * h, 6);
    expect(nap.left + nap.size / 2).toBeCloseTo(0.675 * w, 6);
    expect(nap.size).toBeCloseTo((0.14 / (379 / 1024)) * h, 6);

    const read = seatPlacement(restSceneArt.rain.seat, 'read', w, h);
    expect((read.size * (912 - 213)) / 1024).toBeCloseTo(0.215 * h, 6);

    const room = seatPlacement(roomSeat, 'read', w, h);
    expect(room.touch.height).toBeCloseTo(0.215 * h, 6);
    expect(room.touch.top + room.touch.height).toBeCloseTo((1 - 0.345) * h, 6);
    expect(room.touch.left + room.touch.width / 2).toBeCloseTo(0.625 * w, 6);
    expect(room.touch.width).toBeCloseTo((room.size * (733 - 292)) / 1024, 6);
  });

  it('gives every scene its own seat', () => {
    expect(Object.fromEntries(Object.entries(restSceneArt).map(([k, v]) => [k, v.seat.pose]))).toEqual({
      rain: 'nap',
      forest: 'nap',
      sea: 'read',
      fire: 'nap',
      cafe: 'read',
      snow: 'nap',
    });
    expect(restSceneArt.sea.seat).toMatchObject({ x: 0.805, bottom: 0.33, height: 0.205, napHeight: 0.13 });
  });
});

describe('particle layouts', () => {
  it('scatters rain by index', () => {
    const rain = rainStreaks();
    expect(rain).toHaveLength(34);
    expect(rain[0]).toEqual({ x: 120, y: -40, length: 18, width: 1.7, duration: 0.85, delay: -0 });
    expect(rain[5]).toMatchObject({ x: 485, y: 165, length: 18, width: 1.1 });
    expect(rain[5].duration).toBeCloseTo(1.03, 10);
    expect(rain[5].delay).toBeCloseTo(-0.55, 10);
    expect(rain[33]).toMatchObject({ x: 120 + ((33 * 73) % 700), width: 1.7, length: 18 + 3 * 9 });
  });

  it('scatters leaves, waves, stars, sparks and snow by index', () => {
    expect(forestLeaves()).toHaveLength(14);
    expect(forestLeaves()[3]).toMatchObject({ x: 541, y: 303, turn: 111, duration: 11 });
    expect(forestLeaves()[3].delay).toBeCloseTo(-2.1, 10);

    expect(seaWaves().map((w) => [w.y, w.x, w.width, w.duration])).toEqual([
      [404, -80, 2.2, 9],
      [431, -40, 3, 11],
      [458, -80, 3, 8],
      [485, -40, 3, 9],
      [512, -80, 4.5, 11],
      [539, -40, 4.5, 8],
      [566, -80, 4.5, 9],
      [593, -40, 4.5, 11],
    ]);

    const stars = fireStars();
    expect(stars).toHaveLength(46);
    expect(stars[5]).toMatchObject({ x: 115, y: 355 });
    expect(stars[5].r).toBeCloseTo(2.6, 10);
    expect(stars[5].opacity).toBeCloseTo(0.44, 10);

    expect(fireSparks()).toHaveLength(9);
    expect(fireSparks()[4]).toMatchObject({ x: -18, y: -30 });
    expect(fireSparks()[4].r).toBeCloseTo(2, 10);
    expect(fireSparks()[7]).toMatchObject({ x: -20 + (91 % 50), y: -30 - 36 });

    expect(snowflakes()).toHaveLength(42);
    expect(snowflakes()[13]).toMatchObject({ x: 751, y: 403, duration: 8, delay: -6.5 });
    expect(snowflakes()[13].r).toBeCloseTo(2.3, 10);
  });
});

/** The canvas width and each frame's rectangle [left, top, right, bottom] of an animated WebP. */
function webpFrames(file: URL) {
  const buf = readFileSync(file);
  const u24 = (at: number) => buf[at] | (buf[at + 1] << 8) | (buf[at + 2] << 16);
  let width = 0;
  const frames: number[][] = [];
  for (let pos = 12; pos + 8 <= buf.length; ) {
    const type = buf.toString('ascii', pos, pos + 4);
    const size = buf.readUInt32LE(pos + 4);
    if (type === 'VP8X') width = u24(pos + 12) + 1;
    if (type === 'ANMF') {
      const [x, y] = [u24(pos + 8) * 2, u24(pos + 11) * 2];
      frames.push([x, y, x + u24(pos + 14) + 1, y + u24(pos + 17) + 1]);
    }
    pos += 8 + size + (size & 1);
  }
  return { width, frames };
}

describe('the otter clipped to what it draws', () => {
  const boxes = loopBoxes as Record<string, readonly number[]>;

  it('knows, for every loop, a box holding every frame of it (art/loop-boxes.mjs measures them)', () => {
    const looped = Object.entries(otterPoses).filter(([, pose]) => pose.loop !== null);
    expect(Object.keys(boxes).sort()).toEqual(looped.map(([name]) => name).sort());
    for (const [name] of looped) {
      const file = `otter-${name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}-loop.webp`;
      const { width, frames } = webpFrames(new URL(`../../assets/otter/${file}`, import.meta.url));
      expect(frames.length, file).toBeGreaterThan(1);
      const k = 1024 / width;
      for (const [l, t, r, b] of frames) {
        const [bl, bt, br, bb] = boxes[name];
        expect(bl <= l * k && bt <= t * k && br >= r * k && bb >= b * k, `${file} frame ${[l, t, r, b]}`).toBe(true);
      }
    }
  });

  // [scene or room, pose, window]
  const cases: ReadonlyArray<readonly [keyof typeof restSceneArt | 'room', string, number, number]> = [
    ['rain', 'nap', 1200, 800],
    ['rain', 'read', 960, 640],
    ['sea', 'read', 1200, 800],
    ['fire', 'nap', 1440, 900],
    ['room', 'read', 1536, 1024],
    ['snow', 'welcome', 1200, 800],
    ['cafe', 'not-a-pose', 1000, 700],
  ];

  it.each(cases)('leaves the picture where it was and holds all it draws (%s, %s, %i x %i)', (scene, pose, w, h) => {
    const fit = coverSize(w, h)!;
    const seat = scene === 'room' ? roomSeat : restSceneArt[scene].seat;
    const frame = artFrame(fit, seat, 'center');
    const place = seatPlacement(seat, pose, frame.width, frame.height);
    const clip = otterClip(pose, place);
    // Whole-pixel offsets: the picture is drawn on exactly the pixels it was drawn on unclipped.
    expect(Number.isInteger(clip.pictureLeft) && Number.isInteger(clip.pictureTop)).toBe(true);
    expect(clip.left + clip.pictureLeft).toBe(place.left);
    expect(clip.top + clip.pictureTop).toBe(place.top);
    // Every pixel the loop or the still can draw, with the smoothing of a scaled picture
    // around it (eight frame units and two window pixels).
    const k = place.size / 1024;
    const name = pose in otterPoses ? pose : 'idle';
    const still = otterPoses[name as keyof typeof otterPoses].bounds;
    const loop = boxes[name] ?? still;
    const edge = 8 * k + 2;
    expect(clip.pictureLeft).toBeGreaterThanOrEqual(edge - Math.min(still[0], loop[0]) * k);
    expect(clip.pictureTop).toBeGreaterThanOrEqual(edge - Math.min(still[1], loop[1]) * k);
    expect(clip.width - clip.pictureLeft).toBeGreaterThanOrEqual(Math.max(still[2], loop[2]) * k + edge);
    expect(clip.height - clip.pictureTop).toBeGreaterThanOrEqual(Math.max(still[3], loop[3]) * k + edge);
    // and far less than the picture's square, over which the shadow was worked out before.
    expect(clip.width * clip.height).toBeLessThan(0.4 * place.size ** 2);
  });
});

describe('stage stills at the size they are shown', () => {
  /** Width and height from a PNG's header. */
  function pngSize(picture: string): [number, number] {
    const bytes = readFileSync(join(__dirname, '../../assets/otter', basename(picture)));
    return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
  }

  it('draws every pose’s 512 px still from the same drawing as its full one, and the icon at 128 px', () => {
    for (const [name, entry] of Object.entries(otterPoses)) {
      expect(pngSize(entry.still), name).toEqual([1024, 1024]);
      expect(pngSize(entry.fittedStill), name).toEqual([512, 512]);
      expect(basename(entry.fittedStill), name).toBe(basename(entry.still).replace(/\.png$/, '-512.png'));
    }
    expect(pngSize(otterIconPicture)).toEqual([128, 128]);
  });

  it('keeps the 512 px still at least as large as the otter is shown in the default window', () => {
    // The default window is 1200 x 800 and the stage covers it at 3 : 2.
    for (const pose of Object.keys(otterPoses)) {
      const shown = (poseStageBox(pose).height / 100) * 800 * poseTransform(pose).scale;
      expect(shown, pose).toBeLessThanOrEqual(512);
    }
  });

  it.each([
    { pose: 'idle', still: false, choice: false },
    { pose: 'idle', still: true, choice: true },
    { pose: 'welcome', still: false, choice: true },
    { pose: 'peek', still: true, choice: false },
    { pose: 'mystery', still: true, choice: true },
  ])('$pose (still: $still) offers a choice of sizes: $choice', ({ pose, still, choice }) => {
    const sources = poseSources(pose, still);
    expect(sources.src).toBe(posePicture(pose, still));
    if (!choice) {
      expect(sources.srcSet).toBeUndefined();
      expect(sources.sizes).toBeUndefined();
      return;
    }
    const entry = otterPose(pose);
    expect(sources.srcSet).toBe(`${entry.fittedStill} 512w, ${entry.still} 1024w`);
    expect(sources.sizes).toBe(STAGE_STILL_SIZES);
  });

  it('takes the full still in the same windows that draw the clearing from its full frame', () => {
    // The high-density part is the browser's own: a 512 px slot at two pixels per CSS pixel takes 1024w.
    const windows = FULL_FRAME_MEDIA.split(',')
      .map((q) => q.trim())
      .filter((q) => !q.includes('resolution'));
    expect(windows.length).toBe(2);
    const slots = STAGE_STILL_SIZES.split(',').map((s) => s.trim());
    expect(slots).toEqual([...windows.map((q) => `${q} 1024px`), '512px']);
  });
});
