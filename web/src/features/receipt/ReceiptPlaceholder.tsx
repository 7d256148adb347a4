import { useApp } from '../../state/appContext';

// The receipt window draws nothing until a snapshot arrives.
export function ReceiptPlaceholder() {
  const { snap } = useApp();
  if (!snap) return null;
  return <div className="receipt-placeholder" />;
}
