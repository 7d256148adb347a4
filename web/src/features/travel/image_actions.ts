// Saving and copying a mounted trip receipt as a picture, with the toasts the
// travel page's overlay and the ticket book both show.

import type { ToastAction, ToastKind } from '../../state/toasts';
import { paperIn, type InvokeFn, type ReceiptKit, type ShellImageCopy } from './receipt_kit';
import { tripImageName } from './model';

type ToastFn = (text: string, kind?: ToastKind, action?: ToastAction) => void;

/** The file manager's name on this desktop. */
export const REVEAL_LABEL = '在文件夹中显示';

export async function saveTripImage(
  kit: ReceiptKit,
  mount: HTMLElement | null,
  no: number,
  invoke: InvokeFn,
  toast: ToastFn,
): Promise<void> {
  try {
    const { path } = await kit.saveReceiptImage(paperIn(mount), invoke, { filename: tripImageName(no) });
    toast('已保存小票图片', 'success', {
      label: REVEAL_LABEL,
      onClick: () => {
        invoke('receipt_reveal_image', { path }).catch(() => undefined);
      },
    });
  } catch {
    toast('保存图片失败，请重试', 'error');
  }
}

export async function copyTripImage(kit: ReceiptKit, mount: HTMLElement | null, shell: ShellImageCopy | null, toast: ToastFn): Promise<void> {
  try {
    if (await kit.copyReceiptImage(paperIn(mount), shell)) toast('已复制小票图片', 'success');
    else toast('当前环境暂不支持复制图片', 'info');
  } catch {
    toast('复制图片失败，请试试保存图片', 'error');
  }
}
