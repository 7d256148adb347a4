import { useEffect } from 'react';
import { ReceiptWarmup } from '../features/travel/ReceiptWarmup';
import { writeStorage } from '../lib/storage';
import { useAppControls, useSnapSelector } from '../state/appContext';
import { mapLegacyPage } from '../state/legacyRoutes';
import { Button, InlineState } from '../ui';
import { MainSheet } from './MainSheet';
import { pages } from './pages';

function BootErrorPanel({ error }: { readonly error: string }) {
  return (
    <main className="frame-panel frame-boot-error" role="alert">
      <h1 className="frame-panel-title">暂时连不上伙伴</h1>
      <p className="frame-panel-caption">初始化失败：{error}</p>
      <Button kind="primary" onClick={() => location.reload()}>
        重新加载
      </Button>
    </main>
  );
}

export function MainWindow() {
  const { bootError, route, go, onboardingReplay, closeOnboarding } = useAppControls();
  // null until the first snapshot; each page reads its own slices.
  const onboardingDone = useSnapSelector((snap) => (snap ? snap.onboardingDone : null));
  const legacy = mapLegacyPage(route);

  useEffect(() => {
    // A legacy route is pushed like any other and then replaced at once by
    // where its content lives now; only current names are remembered.
    const mapped = mapLegacyPage(route);
    if (mapped) go(mapped.page, mapped.param);
    else writeStorage('tova:lastRoute', JSON.stringify({ page: route.page, param: route.param ?? null }));
  }, [route, go]);

  if (onboardingDone === null) return bootError !== null ? <BootErrorPanel error={bootError} /> : <InlineState kind="loading" title="正在加载" />;

  const shown = legacy ?? route;
  const onboarding = !onboardingDone || onboardingReplay.open;
  if (!onboarding && shown.page === 'rest') return <pages.rest />;
  if (!onboarding && shown.page === 'travel') return <pages.travel />;

  // The home scene stays mounted under the onboarding layer and under the
  // sheet, so closing either shows it as it was.
  const sheet = !onboarding && shown.page !== 'life';
  return (
    <div className="main-window">
      <div className="main-home" inert={sheet}>
        <pages.home param={shown.page === 'life' ? shown.param : undefined} />
      </div>
      {onboarding && (
        <pages.onboarding
          replay={onboardingReplay.open && onboardingDone}
          startStep={onboardingReplay.open ? onboardingReplay.step : undefined}
          onClose={closeOnboarding}
        />
      )}
      {sheet && <MainSheet page={shown.page} param={shown.param} />}
      {!onboarding && <ReceiptWarmup />}
    </div>
  );
}
