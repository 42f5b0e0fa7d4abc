// A page that is a script of its own: loaded when first shown, or ahead of
// that while the window is idle. Once loaded, the page is drawn in the same
// commit as the click that opens it. (A page behind Suspense would show its
// fallback first and be revealed up to 300 ms later, as React spaces out the
// reveals of suspended content.)
import { useEffect, useState, type ComponentType } from 'react';
import { Alert } from './Alert';
import { errorText } from './errorText';

export interface PageScript {
  Page: ComponentType;
  // Starts loading the script unless it is loaded or on its way; a failed
  // load is tried again by the next call.
  preload: () => Promise<void>;
}

export function pageScript<K extends string>(load: () => Promise<Record<K, ComponentType>>, name: K): PageScript {
  let loaded: ComponentType | null = null;
  let loading: Promise<void> | null = null;
  const preload = () =>
    (loading ??= load().then(
      (module) => {
        loaded = module[name];
      },
      (failure: unknown) => {
        loading = null;
        throw failure;
      },
    ));

  function Page() {
    const [, setReady] = useState(false);
    const [failure, setFailure] = useState('');
    useEffect(() => {
      if (loaded) return;
      let live = true;
      preload().then(
        () => live && setReady(true),
        (error: unknown) => live && setFailure(errorText(error)),
      );
      return () => {
        live = false;
      };
    }, []);
    if (failure) return <Alert kind="error">{`Could not load this page: ${failure}`}</Alert>;
    const Loaded = loaded;
    return Loaded ? <Loaded /> : null;
  }
  return { Page, preload };
}

// Loads the scripts one at a time, each in a task of its own, so the page's
// own work is never held up by more than one script's evaluation. Failures
// are left for the page's own load to report.
export function preloadInTurn(scripts: readonly PageScript[]): void {
  const next = (index: number) => {
    if (index >= scripts.length) return;
    void scripts[index]
      .preload()
      .catch(() => undefined)
      .then(() => setTimeout(() => next(index + 1), 0));
  };
  next(0);
}
