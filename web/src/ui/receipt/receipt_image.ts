// A receipt paper drawn as a PNG: the paper is cloned off screen at its own
// width, laid out, and every part is drawn from the clone's boxes at three
// times the size, so the picture stays sharp on dense screens.

import type { CommandArgs, CommandName } from '../../bridge/commands';
import type { CapabilitiesView } from '../../bridge/snapshot';
import { receiptThemeById, type ReceiptTheme } from '../../lib/receipt_themes';

declare global {
  interface Window {
    __lastReceiptSharePng?: string;
  }
}

interface Box {
  readonly x: number;
  readonly y: number;
  readonly w: number;
  readonly h: number;
}

const PAD = 4;
const SKIP_TEXT = '.receipt-stamp, .receipt-motif-box, .receipt-rule';

function outline(ctx: CanvasRenderingContext2D, w: number, h: number, inset = 0): void {
  const n = Math.max(8, Math.floor(w / 10));
  const tw = w / n;
  const top = (y: number) => y + inset;
  const bottom = (y: number) => y - inset;
  ctx.beginPath();
  ctx.moveTo(inset, top(4));
  for (let i = 0; i < n; i += 1) {
    ctx.lineTo(i * tw + tw / 2, top(0));
    ctx.lineTo(Math.min(w - inset, (i + 1) * tw), top(4));
  }
  ctx.lineTo(w - inset, bottom(h - 4));
  for (let i = n - 1; i >= 0; i -= 1) {
    ctx.lineTo(i * tw + tw / 2, bottom(h));
    ctx.lineTo(Math.max(inset, i * tw), bottom(h - 4));
  }
  ctx.closePath();
}

function roundRect(ctx: CanvasRenderingContext2D, b: Box, r: number): void {
  const rr = Math.max(0, Math.min(r, b.w / 2, b.h / 2));
  ctx.beginPath();
  ctx.roundRect(b.x, b.y, b.w, b.h, rr);
}

function star4(ctx: CanvasRenderingContext2D, cx: number, cy: number, r: number): void {
  const i = r * 0.38;
  ctx.beginPath();
  ctx.moveTo(cx, cy - r);
  ctx.lineTo(cx + i, cy - i);
  ctx.lineTo(cx + r, cy);
  ctx.lineTo(cx + i, cy + i);
  ctx.lineTo(cx, cy + r);
  ctx.lineTo(cx - i, cy + i);
  ctx.lineTo(cx - r, cy);
  ctx.lineTo(cx - i, cy - i);
  ctx.closePath();
}

function hline(ctx: CanvasRenderingContext2D, x1: number, x2: number, y: number, dash: number[] = []): void {
  ctx.setLineDash(dash);
  ctx.beginPath();
  ctx.moveTo(x1, y);
  ctx.lineTo(x2, y);
  ctx.stroke();
  ctx.setLineDash([]);
}

function drawRule(ctx: CanvasRenderingContext2D, t: ReceiptTheme, b: Box): void {
  const y = b.y + b.h / 2;
  const mid = b.x + b.w / 2;
  const x2 = b.x + b.w;
  ctx.save();
  ctx.strokeStyle = t.ruleColor;
  ctx.fillStyle = t.accent;
  ctx.lineWidth = 1;
  switch (t.id) {
    case 'waterfront': {
      ctx.lineWidth = 1.2;
      ctx.beginPath();
      ctx.moveTo(b.x, y);
      for (let x = b.x; x < x2; x += 16) {
        ctx.quadraticCurveTo(x + 4, y - 3.2 * 2, x + 8, y);
        ctx.quadraticCurveTo(x + 12, y + 3.2 * 2, x + 16, y);
      }
      ctx.stroke();
      break;
    }
    case 'oldtown':
      hline(ctx, b.x, x2, y - 1.5, [6, 4]);
      ctx.globalAlpha = 0.6;
      hline(ctx, b.x, x2, y + 1.5);
      break;
    case 'gallery':
      hline(ctx, b.x, mid - 8, y);
      hline(ctx, mid + 8, x2, y);
      ctx.fillRect(mid - 3, y - 3, 6, 6);
      break;
    case 'gilded':
    case 'nightlamp': {
      const dash = t.id === 'nightlamp' ? [2, 4] : [];
      hline(ctx, b.x, mid - 16, y, dash);
      hline(ctx, mid + 16, x2, y, dash);
      star4(ctx, mid, y, 4.8);
      ctx.fill();
      break;
    }
    case 'cloudpeak':
      hline(ctx, b.x, mid - 18, y, [5, 3]);
      hline(ctx, mid + 18, x2, y, [5, 3]);
      ctx.strokeStyle = t.accent;
      ctx.lineWidth = 1.2;
      ctx.beginPath();
      ctx.moveTo(mid - 14, y + 4);
      ctx.lineTo(mid - 6, y - 3);
      ctx.lineTo(mid, y + 1);
      ctx.lineTo(mid + 6, y - 4);
      ctx.lineTo(mid + 14, y + 4);
      ctx.stroke();
      break;
    default:
      hline(ctx, b.x, x2, y, [4, 4]);
      if (t.id === 'sunset' || t.id === 'rainy' || t.id === 'botanical') {
        ctx.beginPath();
        ctx.arc(mid, y, 2.3, 0, Math.PI * 2);
        ctx.fill();
      }
  }
  ctx.restore();
}

function drawPaw(ctx: CanvasRenderingContext2D, x: number, y: number, color: string): void {
  ctx.save();
  ctx.globalAlpha *= 0.72;
  ctx.fillStyle = color;
  ctx.beginPath();
  ctx.ellipse(x, y, 2.8, 2, 0, 0, Math.PI * 2);
  ctx.fill();
  for (const [dx, dy] of [
    [-3, -3.6],
    [0, -4.8],
    [3, -3.6],
  ]) {
    ctx.beginPath();
    ctx.arc(x + dx, y + dy, 1.1, 0, Math.PI * 2);
    ctx.fill();
  }
  ctx.restore();
}

function drawStamp(ctx: CanvasRenderingContext2D, t: ReceiptTheme, el: HTMLElement, b: Box): void {
  const shape = el.dataset.stampShape || t.stampShape;
  const top = el.querySelector('.rc-stamp-top')?.textContent ?? '';
  const main = el.querySelector('.rc-stamp-main')?.textContent ?? '';
  const angle = shape === 'gallery-chop' ? -3 : shape === 'round-postmark' ? -10 : -7.5;
  const round = shape === 'round-postmark' || shape === 'minimal-ring';
  const w = b.w;
  const h = b.h;
  ctx.save();
  ctx.translate(b.x + w / 2, b.y + h / 2);
  ctx.rotate((angle * Math.PI) / 180);
  ctx.globalAlpha = 0.88;
  ctx.strokeStyle = t.stampColor;
  ctx.fillStyle = t.stampBg;
  if (round) {
    const r = Math.min(w, h) / 2;
    ctx.lineWidth = shape === 'minimal-ring' ? 1.3 : 1.8;
    ctx.beginPath();
    ctx.arc(0, 0, r, 0, Math.PI * 2);
    ctx.fill();
    ctx.stroke();
    if (shape === 'round-postmark') {
      ctx.lineWidth = 0.85;
      ctx.beginPath();
      ctx.arc(0, 0, Math.max(1, r - 3.6), 0, Math.PI * 2);
      ctx.stroke();
    }
    drawPaw(ctx, 0, -0.44 * r, t.stampColor);
  } else if (shape === 'oval-botanical') {
    ctx.lineWidth = 1.8;
    ctx.beginPath();
    ctx.ellipse(0, 0, w / 2, h / 2, 0, 0, Math.PI * 2);
    ctx.fill();
    ctx.stroke();
    ctx.lineWidth = 0.85;
    ctx.beginPath();
    ctx.ellipse(0, 0, Math.max(1, w / 2 - 3.5), Math.max(1, h / 2 - 3.5), 0, 0, Math.PI * 2);
    ctx.stroke();
    drawPaw(ctx, 0.3 * w, -0.28 * h, t.stampColor);
  } else if (shape === 'arched-sunset') {
    ctx.lineWidth = 1.8;
    ctx.beginPath();
    ctx.roundRect(-w / 2, -h / 2, w, h, [Math.min(w / 2, h / 2), Math.min(w / 2, h / 2), 6, 6]);
    ctx.fill();
    ctx.stroke();
    drawPaw(ctx, 0, -h / 2 + 8, t.stampColor);
  } else {
    const radius =
      shape === 'gallery-chop' ? 1 : shape === 'scalloped-gold' || shape === 'crescent-night' ? 13 : shape === 'cloud-rain' ? 12 : 5;
    ctx.lineWidth = shape === 'scalloped-gold' ? 2.1 : 1.8;
    if (shape === 'diamond-altitude' || shape === 'cloud-rain') ctx.setLineDash([4, 2.5]);
    roundRect(ctx, { x: -w / 2, y: -h / 2, w, h }, radius);
    ctx.fill();
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.lineWidth = 0.8;
    roundRect(ctx, { x: -w / 2 + 3, y: -h / 2 + 3, w: w - 6, h: h - 6 }, Math.max(1, radius - 2));
    ctx.stroke();
    drawPaw(ctx, w / 2 - 9.5, -h / 2 + 8.5, t.stampColor);
  }
  const serif = "'Songti SC', 'STSong', 'Noto Serif SC', 'Noto Serif CJK SC', serif";
  ctx.fillStyle = t.stampColor;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'alphabetic';
  ctx.font = `600 9px ${serif}`;
  ctx.letterSpacing = '1.2px';
  ctx.fillText(top, 0, round ? -2 : -0.14 * h);
  ctx.font = `700 11px ${serif}`;
  ctx.letterSpacing = '0.8px';
  ctx.fillText(main, 0, round ? 11 : 0.18 * h);
  ctx.restore();
}

function loadImage(src: string): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => resolve(null);
    img.src = src;
  });
}

async function drawMotif(ctx: CanvasRenderingContext2D, box: HTMLElement, b: Box): Promise<void> {
  const svg = box.querySelector('svg');
  if (!svg) return;
  const copy = svg.cloneNode(true) as SVGElement;
  copy.setAttribute('xmlns', 'http://www.w3.org/2000/svg');
  copy.setAttribute('width', '84');
  copy.setAttribute('height', '62');
  const img = await loadImage(`data:image/svg+xml;charset=utf-8,${encodeURIComponent(new XMLSerializer().serializeToString(copy))}`);
  if (img) ctx.drawImage(img, b.x, b.y, b.w, b.h);
}

function isShown(el: Element): boolean {
  return el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
}

function drawTexts(ctx: CanvasRenderingContext2D, t: ReceiptTheme, root: HTMLElement, boxOf: (r: DOMRect) => Box): void {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent ?? '';
    const el = node.parentElement;
    if (!el || !text.trim() || el.closest(SKIP_TEXT) || !isShown(el)) continue;
    const cs = getComputedStyle(el);
    const lines: { text: string; box: Box }[] = [];
    let current: { text: string; top: number; box: Box } | null = null;
    let offset = 0;
    for (const ch of text) {
      range.setStart(node, offset);
      range.setEnd(node, offset + ch.length);
      offset += ch.length;
      // A line never starts with a blank: it would shift the words after it.
      if (/\s/.test(ch) && (!current || Math.abs(current.top - boxOf(range.getBoundingClientRect()).y) > Math.max(4, 0.45 * current.box.h))) continue;
      const r = range.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) {
        if (current) current.text += ch;
        continue;
      }
      const b = boxOf(r);
      if (!current || Math.abs(b.y - current.top) > Math.max(4, 0.45 * b.h)) {
        if (current) lines.push(current);
        current = { text: ch, top: b.y, box: b };
      } else {
        current.text += ch;
        const right = Math.max(current.box.x + current.box.w, b.x + b.w);
        current.box = { x: current.box.x, y: current.box.y, w: right - current.box.x, h: Math.max(current.box.h, b.h) };
      }
    }
    if (current) lines.push(current);
    ctx.save();
    ctx.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
    ctx.fillStyle = cs.color || t.ink;
    ctx.letterSpacing = cs.letterSpacing === 'normal' ? '0px' : cs.letterSpacing;
    ctx.textBaseline = 'middle';
    ctx.textAlign = 'left';
    for (const line of lines) {
      let s = line.text.replace(/\s+$/, '');
      if (!s.trim()) continue;
      if (cs.textTransform === 'uppercase') s = s.toUpperCase();
      ctx.fillText(s, line.box.x, line.box.y + line.box.h * 0.52);
    }
    ctx.restore();
  }
}

/** Draws the paper (or the page's first paper) into a canvas `scale` times its size. */
export async function renderReceiptCanvas(paper?: HTMLElement | null, options: { scale?: number } = {}): Promise<HTMLCanvasElement> {
  const el = paper ?? document.querySelector<HTMLElement>('.receipt-paper');
  if (!el) throw new Error('找不到小票节点');
  const scale = options.scale ?? 3;
  const theme = receiptThemeById(el.dataset.receiptTheme);
  const W = Math.max(340, Math.round(el.offsetWidth) || 360);

  const host = document.createElement('div');
  host.setAttribute('aria-hidden', 'true');
  Object.assign(host.style, { position: 'fixed', left: '-100000px', top: '0', width: `${W}px`, pointerEvents: 'none', zIndex: '-1' });
  const clone = el.cloneNode(true) as HTMLElement;
  clone.classList.remove('is-printing');
  for (const n of clone.querySelectorAll('.is-printing')) n.classList.remove('is-printing');
  Object.assign(clone.style, { margin: '0', transform: 'none', animation: 'none', transition: 'none', width: `${W}px`, maxWidth: 'none' });
  for (const n of clone.querySelectorAll<HTMLElement>('.rc-anim')) {
    Object.assign(n.style, { opacity: '1', animation: 'none', transition: 'none' });
  }
  for (const n of clone.querySelectorAll<HTMLElement>('.receipt-stamp')) n.style.transform = 'none';
  clone.normalize();
  host.appendChild(clone);
  document.body.appendChild(host);
  try {
    const base = clone.getBoundingClientRect();
    const w = Math.max(320, Math.round(base.width) || W);
    const h = Math.max(420, Math.round(base.height) || 580) + 2 * PAD;
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(w * scale);
    canvas.height = Math.round(h * scale);
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('Canvas 2D 不可用');
    ctx.scale(scale, scale);
    const boxOf = (r: DOMRect): Box => ({ x: r.left - base.left, y: r.top - base.top + PAD, w: r.width, h: r.height });
    const partBox = (n: Element) => boxOf(n.getBoundingClientRect());
    const all = (sel: string) => [...clone.querySelectorAll<HTMLElement>(sel)].filter(isShown);

    ctx.save();
    outline(ctx, w, h);
    const paperFill = ctx.createLinearGradient(0, 0, 0, h);
    paperFill.addColorStop(0, theme.paperTop);
    paperFill.addColorStop(1, theme.paperBottom);
    ctx.fillStyle = paperFill;
    ctx.fill();
    ctx.clip();

    for (let i = 0; i < 460; i += 1) {
      ctx.fillStyle = i % 2 === 0 ? 'rgba(110, 96, 72, 0.032)' : 'rgba(255, 255, 255, 0.08)';
      ctx.fillRect((i * 73) % w, (i * 137) % h, (i % 3) + 1, 1);
    }

    if (theme.id === 'gilded') {
      const sheen = ctx.createLinearGradient(0, 0, w, h);
      sheen.addColorStop(0, 'rgba(255, 252, 238, 0.35)');
      sheen.addColorStop(0.45, 'rgba(246, 214, 134, 0.16)');
      sheen.addColorStop(0.55, 'rgba(255, 253, 244, 0.42)');
      sheen.addColorStop(1, 'rgba(232, 194, 102, 0.12)');
      ctx.fillStyle = sheen;
      ctx.fillRect(0, 0, w, h);
    }

    const banner = clone.querySelector('.receipt-theme-banner');
    const onBand = banner?.classList.contains('is-band') ?? false;
    if (banner) {
      const b = partBox(banner);
      const bottom = b.y + b.h;
      if (onBand) {
        const g = ctx.createLinearGradient(b.x, 0, b.x + b.w, bottom);
        const stops: Partial<Record<string, [string, string]>> = {
          nightlamp: ['#212B45', '#2F3E61'],
          sunset: ['#F6C89F', '#EBA07E'],
          gilded: ['#F6E4B2', '#E7C97E'],
        };
        const pair = stops[theme.id];
        if (pair) {
          g.addColorStop(0, pair[0]);
          g.addColorStop(1, pair[1]);
          ctx.fillStyle = g;
        } else {
          ctx.fillStyle = theme.headerBandBg && !theme.headerBandBg.includes('gradient') ? theme.headerBandBg : '#25262B';
        }
        ctx.fillRect(b.x, 0, b.w, bottom);
        if (theme.id === 'nightlamp') {
          ctx.fillStyle = 'rgba(248, 224, 152, 0.76)';
          for (const [fx, fy, r] of [
            [0.12, 0.35, 1.3],
            [0.28, 0.72, 1],
            [0.64, 0.28, 1.3],
            [0.82, 0.68, 1.1],
            [0.92, 0.3, 1.4],
          ]) {
            ctx.beginPath();
            ctx.arc(b.x + fx * b.w, b.y + fy * b.h, r, 0, Math.PI * 2);
            ctx.fill();
          }
        }
      } else {
        const g = ctx.createLinearGradient(0, b.y, 0, bottom);
        g.addColorStop(0, theme.accentSoft);
        g.addColorStop(1, 'rgba(255, 255, 255, 0)');
        ctx.fillStyle = g;
        ctx.fillRect(b.x, b.y, b.w, b.h);
        if (theme.id === 'cloudpeak') {
          for (let x = -10; x < w; x += 24) {
            ctx.fillStyle = 'rgba(75, 116, 168, 0.72)';
            ctx.fillRect(x, PAD, 10, 4.5);
            ctx.fillStyle = 'rgba(201, 107, 92, 0.72)';
            ctx.fillRect(x + 12, PAD, 10, 4.5);
          }
        } else if (theme.id === 'waterfront') {
          ctx.fillStyle = 'rgba(45, 122, 138, 0.45)';
          ctx.fillRect(0, PAD, w, 3.5);
        }
      }
      ctx.strokeStyle = theme.ruleColor;
      ctx.lineWidth = 1;
      hline(ctx, b.x, b.x + b.w, bottom - 0.5, [4, 3]);
    }

    ctx.save();
    if (theme.id === 'gilded') {
      ctx.strokeStyle = 'rgba(174, 122, 30, 0.44)';
      ctx.lineWidth = 1.4;
      ctx.strokeRect(5.5, PAD + 5.5, w - 11, h - 2 * PAD - 11);
      ctx.strokeStyle = 'rgba(174, 122, 30, 0.22)';
      ctx.lineWidth = 0.8;
      ctx.strokeRect(8.5, PAD + 8.5, w - 17, h - 2 * PAD - 17);
    } else if (theme.id === 'botanical' || theme.id === 'oldtown') {
      ctx.globalAlpha = 0.5;
      ctx.strokeStyle = theme.ruleColor;
      ctx.lineWidth = 1;
      ctx.strokeRect(5.5, PAD + 5.5, w - 11, h - 2 * PAD - 11);
    }
    ctx.restore();

    for (const chip of all('.receipt-theme-chip')) {
      const b = partBox(chip);
      roundRect(ctx, b, b.h / 2);
      ctx.fillStyle = onBand ? 'rgba(255, 255, 255, 0.14)' : theme.accentSoft;
      ctx.fill();
      ctx.strokeStyle = onBand ? 'rgba(255, 255, 255, 0.28)' : theme.ruleColor;
      ctx.lineWidth = 1;
      ctx.stroke();
      ctx.fillStyle = onBand ? (theme.headerBandText ?? theme.ink) : theme.accent;
      ctx.beginPath();
      ctx.arc(b.x + 10, b.y + b.h / 2, 2.5, 0, Math.PI * 2);
      ctx.fill();
    }
    for (const pill of all('.receipt-surprise-pill')) {
      const b = partBox(pill);
      const g = ctx.createLinearGradient(b.x, 0, b.x + b.w, 0);
      g.addColorStop(0, '#F3D27D');
      g.addColorStop(1, '#DDA83B');
      roundRect(ctx, b, b.h / 2);
      ctx.fillStyle = g;
      ctx.fill();
    }
    for (const box of all('.receipt-motif-box')) await drawMotif(ctx, box, partBox(box));
    for (const rule of all('.receipt-rule')) drawRule(ctx, theme, partBox(rule));
    for (const pill of all('.receipt-care-pill')) {
      const b = partBox(pill);
      roundRect(ctx, b, b.h / 2);
      ctx.fillStyle = theme.accentSoft;
      ctx.fill();
      ctx.strokeStyle = theme.ruleColor;
      ctx.lineWidth = 1;
      ctx.setLineDash([3, 2]);
      ctx.stroke();
      ctx.setLineDash([]);
    }
    for (const dot of all('.receipt-week-dot')) {
      const b = partBox(dot);
      ctx.beginPath();
      ctx.arc(b.x + b.w / 2, b.y + b.h / 2, Math.min(b.w, b.h) / 2 - 0.5, 0, Math.PI * 2);
      ctx.strokeStyle = theme.accent;
      ctx.lineWidth = 1;
      ctx.stroke();
      if (dot.classList.contains('is-lit')) {
        ctx.fillStyle = theme.accent;
        ctx.fill();
      }
    }
    for (const rows of all('.receipt-rows')) {
      const children = [...rows.children];
      ctx.strokeStyle = theme.ruleColor;
      ctx.lineWidth = 1;
      for (const row of children.slice(0, -1)) {
        const b = partBox(row);
        hline(ctx, b.x, b.x + b.w, b.y + b.h - 0.5, [1.5, 2.5]);
      }
    }
    for (const box of all('.receipt-collectible')) {
      const b = partBox(box);
      roundRect(ctx, b, 6);
      ctx.fillStyle = theme.accentSoft;
      ctx.fill();
      ctx.strokeStyle = theme.ruleColor;
      ctx.setLineDash([4, 3]);
      ctx.stroke();
      ctx.setLineDash([]);
    }
    for (const box of all('.receipt-fortune')) {
      const b = partBox(box);
      roundRect(ctx, b, 7);
      ctx.fillStyle = theme.accentSoft;
      ctx.fill();
      ctx.fillStyle = theme.accent;
      ctx.fillRect(b.x, b.y + 2, 2.8, b.h - 4);
    }
    ctx.fillStyle = theme.barcodeColor;
    for (const code of all('.receipt-barcode')) {
      for (const bar of code.children) {
        const b = partBox(bar);
        ctx.fillRect(b.x, b.y, Math.max(1, b.w), Math.max(12, b.h));
      }
    }
    for (const stamp of all('.receipt-stamp')) drawStamp(ctx, theme, stamp, partBox(stamp));
    drawTexts(ctx, theme, clone, boxOf);
    ctx.restore();

    outline(ctx, w, h, 0.5);
    ctx.strokeStyle = theme.paperEdge;
    ctx.lineWidth = 1;
    ctx.stroke();
    return canvas;
  } finally {
    host.remove();
  }
}

type Invoke = (cmd: CommandName, args?: CommandArgs) => Promise<unknown>;

/** Renders the paper and saves it into the receipt album; resolves with the saved path. */
export async function saveReceiptImage(
  paper: HTMLElement | null | undefined,
  invoke: Invoke,
  options: { filename?: string } = {},
): Promise<{ path: string; dataUrl: string }> {
  const canvas = await renderReceiptCanvas(paper);
  const dataUrl = canvas.toDataURL('image/png');
  window.__lastReceiptSharePng = dataUrl;
  const filename = options.filename ?? `vemora-receipt-${Date.now()}.png`;
  const path = await invoke('receipt_save_image', { pngBase64: dataUrl, filename });
  return { path: String(path), dataUrl };
}

/**
 * The desktop shell's own picture clipboard, when the snapshot's
 * capabilities offer one: the desktop window's web view has no clipboard
 * that takes images, so the picture goes to the shell instead.
 */
export type ShellImageCopy = (pngDataUrl: string) => Promise<unknown>;

export function shellImageCopy(capabilities: Pick<CapabilitiesView, 'imageClipboard'> | null | undefined, invoke: Invoke): ShellImageCopy | null {
  if (!capabilities?.imageClipboard) return null;
  return (pngDataUrl) => invoke('receipt_copy_image', { pngBase64: pngDataUrl });
}

function pageClipboardTakesImages(): boolean {
  return typeof navigator !== 'undefined' && typeof navigator.clipboard?.write === 'function' && typeof ClipboardItem !== 'undefined';
}

/** A picture can be copied: through the shell when it offers it, else the web view's clipboard. */
export function canCopyImages(shell?: ShellImageCopy | null): boolean {
  return !!shell || pageClipboardTakesImages();
}

/** Copies the paper as a PNG; false when there is no clipboard for pictures. */
export async function copyReceiptImage(paper: HTMLElement | null | undefined, shell?: ShellImageCopy | null): Promise<boolean> {
  if (!canCopyImages(shell)) return false;
  const canvas = await renderReceiptCanvas(paper);
  const dataUrl = canvas.toDataURL('image/png');
  window.__lastReceiptSharePng = dataUrl;
  if (shell) {
    await shell(dataUrl);
    return true;
  }
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) return false;
  await navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })]);
  return true;
}
