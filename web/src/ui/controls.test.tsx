// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Character } from './Character';
import { Dialog } from './Dialog';
import { SegmentedControl, Toggle } from './form_controls';
import { poseImage, posePictures } from './poses';

afterEach(cleanup);

function Opener({ onPageKey }: { onPageKey?: (key: string) => void }) {
  const [open, setOpen] = useState(false);
  return (
    <div onKeyDown={(e) => onPageKey?.(e.key)}>
      <button type="button" onClick={() => setOpen(true)}>
        打开
      </button>
      {open ? (
        <Dialog
          title="确认"
          onClose={() => setOpen(false)}
          primary={{ label: '好的', onClick: () => setOpen(false) }}
          secondary={{ label: '再想想', onClick: () => undefined }}
        >
          <p>正文</p>
        </Dialog>
      ) : null}
    </div>
  );
}

describe('Dialog', () => {
  it('focuses inside on opening and gives the focus back to its opener on closing', () => {
    render(<Opener />);
    const opener = screen.getByRole('button', { name: '打开' });
    opener.focus();
    fireEvent.click(opener);
    const dialog = screen.getByRole('dialog', { name: '确认' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.contains(document.activeElement)).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: '好的' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('cycles Tab from its last button to its first and Shift+Tab back', () => {
    render(<Opener />);
    fireEvent.click(screen.getByRole('button', { name: '打开' }));
    const first = screen.getByRole('button', { name: '关闭' });
    const last = screen.getByRole('button', { name: '再想想' });
    last.focus();
    fireEvent.keyDown(last, { key: 'Tab' });
    expect(document.activeElement).toBe(first);
    fireEvent.keyDown(first, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(last);
  });

  it('takes Escape for itself: the page behind never sees it', () => {
    const pageKeys: string[] = [];
    render(<Opener onPageKey={(key) => pageKeys.push(key)} />);
    fireEvent.click(screen.getByRole('button', { name: '打开' }));
    fireEvent.keyDown(screen.getByRole('button', { name: '好的' }), { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(pageKeys).toEqual([]);
  });

  it('closes on a press on the overlay itself, not on one inside the dialog', () => {
    const onClose = vi.fn();
    render(
      <Dialog title="标题" onClose={onClose}>
        <p>正文</p>
      </Dialog>,
    );
    const dialog = screen.getByRole('dialog');
    fireEvent.mouseDown(screen.getByText('正文'));
    fireEvent.mouseUp(dialog.parentElement!);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(dialog.parentElement!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('lets only the newest of two open dialogs take Escape', () => {
    const outer = vi.fn();
    const inner = vi.fn();
    render(
      <>
        <Dialog title="外层" onClose={outer} />
        <Dialog title="内层" onClose={inner} />
      </>,
    );
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(inner).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();
  });
});

describe('Character and poses', () => {
  it('shows an unknown pose as idle and announces it as company', () => {
    render(<Character pose="juggling" />);
    const img = screen.getByRole('img', { name: '陪伴' });
    expect(img.getAttribute('src')).toBe(posePictures.idle);
    expect(img.getAttribute('width')).toBe('96');
  });

  it('names the nickname with the pose, and draws peek peeking', () => {
    render(<Character pose="peek" nickname="团团" size={64} />);
    const img = screen.getByRole('img', { name: '团团，探头看' });
    expect(img.className).toContain('character--peek');
    expect(poseImage('peek')).toEqual({ picture: posePictures.peek, peek: true });
    expect(poseImage('traveling')).toEqual({ picture: posePictures.pack, peek: false });
    expect(poseImage('constructor').picture).toBe(posePictures.idle);
  });
});

describe('form controls', () => {
  it('presses no segment when the value matches no option', () => {
    const onChange = vi.fn();
    render(
      <SegmentedControl
        label="模式"
        value="x"
        options={[
          { value: 'a', label: '甲' },
          { value: 'b', label: '乙' },
        ]}
        onChange={onChange}
      />,
    );
    const group = screen.getByRole('group', { name: '模式' });
    expect(group.querySelectorAll('[aria-pressed="true"]').length).toBe(0);
    fireEvent.click(screen.getByRole('button', { name: '乙' }));
    expect(onChange).toHaveBeenCalledWith('b');
  });

  it('switches a toggle to the opposite value', () => {
    const onChange = vi.fn();
    render(<Toggle checked label="声音" onChange={onChange} />);
    const sw = screen.getByRole('switch', { name: '声音' });
    expect(sw.getAttribute('aria-checked')).toBe('true');
    fireEvent.click(sw);
    expect(onChange).toHaveBeenCalledWith(false);
  });
});
