import { Component, type ReactNode } from 'react';

declare global {
  interface Window {
    __err?: string;
  }
}

export function recordError(e: unknown): void {
  try {
    window.__err = e instanceof Error ? `${e.name}: ${e.message}\n${e.stack ?? ''}` : String(e);
  } catch {
    // nothing more to do
  }
}

// A rendering failure leaves the page blank; its text is kept in window.__err.
export class ErrorBoundary extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: unknown) {
    recordError(error);
  }

  render() {
    return this.state.failed ? null : this.props.children;
  }
}
