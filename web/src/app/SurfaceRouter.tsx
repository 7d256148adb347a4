import { useState } from 'react';
import type { HostBridge } from '../bridge/bridge';
import { CloudBubble } from '../features/cloud/CloudBubble';
import { AppProvider } from '../state/AppProvider';
import { surfaceFromHash } from '../state/surface';
import { MainWindow } from './MainWindow';
import { pages } from './pages';

// The page's address fragment says which window this is; each surface gets
// its own app context.
export function SurfaceRouter({ bridgeSource }: { readonly bridgeSource?: () => Promise<HostBridge> }) {
  const [choice] = useState(() => surfaceFromHash(location.hash));
  const { surface, silent } = choice;
  return (
    <AppProvider surface={surface} initialPage="life" bridgeSource={bridgeSource}>
      {surface === 'main' && <MainWindow />}
      {(surface === 'cloud' || surface === 'cloud-preview') && (
        <CloudBubble preview={surface === 'cloud-preview'} silent={silent} />
      )}
      {surface === 'receipt' && <pages.receipt />}
    </AppProvider>
  );
}
