import { Unbroken } from './Unbroken';

/** A panel's error line, read out when it appears; nothing without a text. */
export function PanelError({ text }: { readonly text: string | null | false | undefined }) {
  if (!text) return null;
  return (
    <p className="scene-panel__error" role="alert">
      <Unbroken text={text} />
    </p>
  );
}
