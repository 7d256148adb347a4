/** Three warm dots, each glowing at its own pace: the lantern of the rest corner. */
export const fireflies = [
  { x: 34, y: 50, r: 3.2 },
  { x: 166, y: 80, r: 2.4 },
  { x: 118, y: 22, r: 2 },
] as const;

export function Fireflies({ className }: { readonly className?: string }) {
  return (
    <svg
      className={['fireflies', className ?? ''].filter(Boolean).join(' ')}
      viewBox="0 0 200 160"
      width="200"
      height="160"
      aria-hidden="true"
      focusable="false"
    >
      {fireflies.map((f, i) => (
        <circle key={i} className={`fireflies__dot fireflies__dot--${i}`} cx={f.x} cy={f.y} r={f.r} fill="#FFE08A" />
      ))}
    </svg>
  );
}
