/**
 * The page's looping decorations (the butterfly, the fireflies, the lantern's
 * halo, the bubble's float) run on Chromium's compositor, away from the
 * page's main thread. But while anything in the document listens for
 * `animationiteration`, the browser must wake the main thread at the end of
 * every loop of every animation to send that event, whether or not the
 * element's own listeners would care; with a dozen loops on the clearing
 * that is a wake-up every second or so, idle or not.
 *
 * React listens at its root for every event it knows, this one included,
 * and again at each portal's container. No part of the interface uses
 * `onAnimationIteration`, so the containers React listens on are kept from
 * registering that one event; every other event, `animationend` and
 * `animationstart` among them, is registered as before.
 */
export const QUIET_EVENTS: ReadonlySet<string> = new Set(['animationiteration', 'webkitAnimationIteration']);

const quieted = new WeakSet<EventTarget>();

/** Keeps `target` from ever listening for an animation's loop. */
export function quietLoops(target: EventTarget): void {
  if (quieted.has(target)) return;
  quieted.add(target);
  const add = target.addEventListener;
  Object.defineProperty(target, 'addEventListener', {
    configurable: true,
    writable: true,
    value(this: EventTarget, type: string, ...rest: [EventListenerOrEventListenerObject | null, (boolean | AddEventListenerOptions)?]) {
      if (QUIET_EVENTS.has(type)) return;
      add.call(this, type, ...rest);
    },
  });
}
