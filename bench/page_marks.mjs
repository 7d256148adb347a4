// What the page benchmarks read inside a page, the same in Chromium and in
// the desktop program's web view, so a figure taken before a change and one
// taken after it end at the same mark whatever the page's own code does.
//
// Each is the body of an async function, as the desktop program's test
// control runs it (`js main BODY`) and as Chromium evaluates it.

// The home scene drawn: the first frame after `.home-scene` is in the page
// with every picture inside it decoded. A loaded picture is not yet a
// decoded one (the scene's layers decode off the main thread), so the mark
// also waits for each picture's decode(). Answers the wall clock at that
// frame (Date.now(), comparable with the shell's own clock) and the time
// since the page's navigation started.
export const HOME_DRAWN = `
const pictures = () => {
  const scene = document.querySelector('.home-scene');
  if (!scene) return null;
  const imgs = [...scene.querySelectorAll('img')];
  return imgs.every((img) => img.complete) ? imgs : null;
};
const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
const deadline = Date.now() + 300000;
for (;;) {
  const imgs = pictures();
  if (imgs) {
    await Promise.all(imgs.map((img) => img.decode().catch(() => undefined)));
    if (pictures()) break;
  }
  if (Date.now() > deadline) return { error: 'the home scene was not drawn within 300 s' };
  await frame();
}
await frame();
return { wall: Date.now(), sinceStart: Math.round(performance.now()) };`;

// Installs, once, a listener that keeps the time of the last pointer press
// (the event's own time stamp, on the page's clock).
export const WATCH_PRESSES = `
if (!window.__benchPress) {
  window.__benchPress = { at: null };
  window.addEventListener('pointerdown', (e) => { window.__benchPress.at = e.timeStamp; }, { capture: true });
}
return 1;`;

// The page-side lines both watches start with: the selector, text and
// counted element as constants, and `shown()`, true once an element matching
// the selector is laid out with the text.
function shownCheck(selector, text, countIn) {
  return `const sel = ${JSON.stringify(selector)};
const text = ${JSON.stringify(text)};
const countIn = ${JSON.stringify(countIn)};
const shown = () => {
  for (const el of document.querySelectorAll(sel)) {
    const box = el.getBoundingClientRect();
    if (box.width > 0 && box.height > 0 && (!text || el.textContent.includes(text))) return true;
  }
  return false;
};
`;
}

// Before a press: watches every frame from the press on and keeps, for the
// first frame in which the selector matches a drawn element (with `text` in
// it), the milliseconds from the press to the frame after it and, with
// `countIn`, the elements the first element matching that selector held in
// that frame. A check run after the press (answeredAfterPress) may come a few
// frames late on a loaded machine, when a page that draws in turns has drawn
// more; the watch sees the first frame itself.
export function armFirstDraw(selector, text = '', countIn = '') {
  return `
${shownCheck(selector, text, countIn)}const armed = { sel, text, result: null };
window.__benchFirst = armed;
if (window.__benchPress) window.__benchPress.at = null;
const watch = () => {
  if (window.__benchFirst !== armed) return;
  const press = window.__benchPress && window.__benchPress.at;
  if (press !== null && press !== undefined && shown()) {
    const root = countIn ? document.querySelector(countIn) : null;
    const elements = root ? root.getElementsByTagName('*').length + 1 : null;
    requestAnimationFrame(() => { armed.result = { ms: Math.round(performance.now() - press), elements }; });
    return;
  }
  requestAnimationFrame(watch);
};
requestAnimationFrame(watch);
return 1;`;
}

// After a press: waits until the selector matches an element that is drawn
// (it has a box), then for the next frame, and answers the milliseconds from
// the press to that frame. A text in `text` must also be in the element.
// With `countIn`, it also answers as `elements` how many elements the first
// element matching that selector held in the frame where the answer first
// showed (the page's first draw of it, before anything drawn later).
export function answeredAfterPress(selector, text = '', countIn = '') {
  return `
${shownCheck(selector, text, countIn)}const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
const deadline = Date.now() + 60000;
const armed = window.__benchFirst;
if (armed && armed.sel === sel && armed.text === text) {
  while (!armed.result) {
    if (Date.now() > deadline) return { error: 'not shown within 60 s: ' + sel + (text ? ' with ' + text : '') };
    await frame();
  }
  window.__benchFirst = null;
  return armed.result;
}
while (!shown()) {
  if (Date.now() > deadline) return { error: 'not shown within 60 s: ' + sel + (text ? ' with ' + text : '') };
  await frame();
}
const root = countIn ? document.querySelector(countIn) : null;
const elements = root ? root.getElementsByTagName('*').length + 1 : null;
await frame();
const press = window.__benchPress && window.__benchPress.at;
if (press === null || press === undefined) return { error: 'no press was seen' };
return { ms: Math.round(performance.now() - press), elements };`;
}

// A page reached by a route: the first frame after the selector matches a
// drawn element. Answers the wall clock at that frame.
export function drawnAt(selector) {
  return `
const sel = ${JSON.stringify(selector)};
const shown = () => [...document.querySelectorAll(sel)].some((el) => { const b = el.getBoundingClientRect(); return b.width > 0 && b.height > 0; });
const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
const deadline = Date.now() + 300000;
while (!shown()) {
  if (Date.now() > deadline) return { error: 'not drawn within 300 s: ' + sel };
  await frame();
}
await frame();
return { wall: Date.now() };`;
}
