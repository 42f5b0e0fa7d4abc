import { useEffect, useId, useState } from 'react';
import { showToast } from '../../frame/toasts';
import { commands } from '../../frame/commands';
import { Card, Loading, Pills } from '../../frame/controls';
import { dialogs } from '../../frame/dialogs';
import type { DateFormat, NumberFormat, Theme } from '../../frame/prefs';
import type { AppFolderInfo, Settings } from '../../frame/records';
import { applyTheme } from '../../frame/theme';
import { changeThenReload } from './load';

const THEME_OPTIONS = [
  { value: 'light', text: 'Light' },
  { value: 'dark', text: 'Dark' },
  { value: 'system', text: 'Match system' },
] as const;
const DATE_OPTIONS = [
  { value: 'dmy', text: '02 Oct 2026' },
  { value: 'iso', text: '2026-10-02' },
] as const;
const NUMBER_OPTIONS = [
  { value: 'in', text: '1,12,512.38' },
  { value: 'intl', text: '112,512.38' },
] as const;

export interface DisplayPrefs {
  theme: Theme;
  setTheme: (theme: Theme) => void;
  dateFormat: DateFormat;
  setDateFormat: (format: DateFormat) => void;
  numberFormat: NumberFormat;
  setNumberFormat: (format: NumberFormat) => void;
}

// A check box, its label and, under the label, its hint.
function Switch(props: { label: string; hint: string; checked: boolean; onChange: (on: boolean) => void }) {
  const id = useId();
  return (
    <div className="switch-row">
      <input
        type="checkbox"
        id={id}
        checked={props.checked}
        aria-describedby={`${id}-hint`}
        onChange={(e) => props.onChange(e.target.checked)}
      />
      <div>
        <label htmlFor={id}>{props.label}</label>
        <div id={`${id}-hint`} className="muted small">
          {props.hint}
        </div>
      </div>
    </div>
  );
}

function PrefRow(props: { label: string; children: React.ReactNode }) {
  return (
    <div className="pref-row">
      <span className="pref-label">{props.label}</span>
      {props.children}
    </div>
  );
}

export function GeneralCard(props: {
  settings: Settings | null;
  // The settings are on their way (not after a failed load, which the page tells).
  waiting: boolean;
  info: AppFolderInfo | null;
  reload: () => unknown;
  prefs: DisplayPrefs;
}) {
  const { settings, info, prefs } = props;
  // A flipped switch shows its new state until the reload tells the stored one.
  const [flipped, setFlipped] = useState<{ fetch?: boolean; export?: boolean }>({});
  useEffect(() => setFlipped({}), [settings]);

  const flip = (which: 'fetch' | 'export', on: boolean) => {
    setFlipped((now) => ({ ...now, [which]: on }));
    const change = which === 'fetch' ? () => commands.setAutoFetch(on) : () => commands.setAutoExport(on);
    void changeThenReload(change, null, showToast, props.reload);
  };

  return (
    <Card title="General">
      {settings ? (
        <>
          <Switch
            label="Sync when the app starts"
            hint="Fetch, read and classify this month's statements in the background."
            checked={flipped.fetch ?? settings.autoFetchOnStartup}
            onChange={(on) => flip('fetch', on)}
          />
          <Switch
            label="Export to Kavero after each sync"
            hint="Off by default. Close Kavero on your devices while it runs."
            checked={flipped.export ?? settings.autoExportAfterSync}
            onChange={(on) => flip('export', on)}
          />
          <PrefRow label="Theme">
            <Pills
              label="Theme"
              options={THEME_OPTIONS}
              value={prefs.theme}
              onChange={(theme) => {
                prefs.setTheme(theme);
                applyTheme(theme);
              }}
            />
          </PrefRow>
          <PrefRow label="Dates">
            <Pills label="Date format" options={DATE_OPTIONS} value={prefs.dateFormat} onChange={prefs.setDateFormat} />
          </PrefRow>
          <PrefRow label="Amounts">
            <Pills
              label="Number format"
              options={NUMBER_OPTIONS}
              value={prefs.numberFormat}
              onChange={prefs.setNumberFormat}
            />
          </PrefRow>
          {info && (
            <PrefRow label="App folder">
              <span className="mono folder-path">{info.folder}</span>
              <button type="button" className="button" onClick={() => void dialogs.reveal(info.folder).catch(() => undefined)}>
                Open folder
              </button>
            </PrefRow>
          )}
        </>
      ) : (
        props.waiting && <Loading />
      )}
    </Card>
  );
}
