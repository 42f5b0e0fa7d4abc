// The interface's first screen as markup, rendered once when the interface
// is built and written into the entry document, so the window draws the
// Guide before the interface's script has arrived, been parsed and run.
// It is the App's first render exactly: the Guide on its first tab, in the
// light look, the setup checklist not yet loaded.
import { StrictMode } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { App } from './frame/App';

export const firstScreenMarkup = (): string =>
  renderToStaticMarkup(
    <StrictMode>
      <App />
    </StrictMode>,
  );
