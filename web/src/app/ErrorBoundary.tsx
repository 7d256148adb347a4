import { Component, type ErrorInfo, type ReactNode } from 'react';
import { Button } from '../ui';

interface State {
  readonly error: Error | null;
}

// A page that fails while drawing leaves this screen until the user reloads;
// nothing tries to draw the broken tree again on its own.
export class ErrorBoundary extends Component<{ readonly children?: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('tova: 渲染出错', error, info.componentStack);
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <main className="frame-panel frame-error" role="alert">
        <h1 className="frame-panel-title">界面出了点问题</h1>
        <p className="frame-panel-caption">{error.message}</p>
        <Button kind="primary" onClick={() => location.reload()}>
          重新加载
        </Button>
      </main>
    );
  }
}
