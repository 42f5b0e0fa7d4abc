// First: it asks for what the first render waits for while the rest loads.
import { folderInfo } from './frame/startup';
// The faces are added from their bytes by the script that runs before the
// entry document's body (see vite.config.ts), but for the mono family's
// beyond Latin, which are here.
import './frame/fonts.css';
import './frame/frame.css';

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './frame/App';
import { sync, unsaved } from './frame/app';
import { onFetchProgress } from './frame/dialogs';
import { repointStoredPaths, themePref } from './frame/prefs';
import { installLinkOpener } from './frame/shell';
import { applyTheme, installThemeListener } from './frame/theme';

// Start-up order: listeners and theme first; then the one-time repoint of
// stored paths (its folder description was asked for in ./frame/startup as
// the script began), and only after it the first render, so no page reads a
// stored path before it has been rewritten.
installLinkOpener();
onFetchProgress(sync.onProgress);
applyTheme(themePref());
installThemeListener();

// Under WebDriver automation only: the end-to-end tests set unsaved marks
// directly to exercise the guard.
if (navigator.webdriver) Object.assign(window, { kzAutomation: { markUnsaved: unsaved.mark } });

async function repoint(): Promise<void> {
  try {
    const info = await folderInfo;
    repointStoredPaths(info.oldStatements, `${info.folder}/Statements`);
  } catch {
    // without the folder's description the stored paths stay as they are
  }
}

void repoint().then(() => {
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
});
