import { useCallback, useEffect, useState } from 'react';
import { Alert } from '../../frame/Alert';
import { commands } from '../../frame/commands';
import { PageHeader } from '../../frame/controls';
import {
  DATE_FORMATS,
  NUMBER_FORMATS,
  oneOf,
  THEMES,
  useRemembered,
  writePref,
  type DateFormat,
  type NumberFormat,
  type Theme,
} from '../../frame/prefs';
import type { AppFolderInfo, DbBackup, Settings } from '../../frame/records';
import { AboutCard } from './AboutCard';
import { DbBackupsCard } from './DbBackupsCard';
import { ExportCard } from './ExportCard';
import { FoldersCard } from './FoldersCard';
import { GeneralCard } from './GeneralCard';
import { ImportCard } from './ImportCard';
import { loadSettingsPage, type PagePart } from './load';
import { StorageCard } from './StorageCard';
import './settings.css';

export function SettingsPage() {
  const [info, setInfo] = useState<AppFolderInfo | null>(null);
  const [settings, setSettings] = useState<Settings | null>(null);
  const [backups, setBackups] = useState<DbBackup[] | null>(null);
  const [error, setError] = useState('');
  // The texts of the parts whose last load failed: those wait for no answer.
  const [failures, setFailures] = useState<Partial<Record<PagePart, string>>>({});
  // The display preferences live here so that a change re-renders every
  // card that shows a date or an amount.
  const [theme, keepTheme] = useRemembered<Theme>('theme', 'light', oneOf(THEMES));
  const [dateFormat, keepDateFormat] = useRemembered<DateFormat>('format.date', 'dmy', oneOf(DATE_FORMATS));
  const [numberFormat, keepNumberFormat] = useRemembered<NumberFormat>('format.number', 'in', oneOf(NUMBER_FORMATS));
  // The formats read the stored value while the cards render, so it is
  // stored before the state changes, not after the render.
  const stored =
    <T,>(name: string, keep: (value: T) => void) =>
    (value: T) => {
      writePref(name, value);
      keep(value);
    };
  const setTheme = stored('theme', keepTheme);
  const setDateFormat = stored('format.date', keepDateFormat);
  const setNumberFormat = stored('format.number', keepNumberFormat);

  const reload = useCallback(() => {
    const failure = (part: PagePart, text?: string) => setFailures((now) => ({ ...now, [part]: text }));
    return loadSettingsPage(commands, {
      info: (next) => (setInfo(next), failure('info')),
      settings: (next) => (setSettings(next), failure('settings')),
      backups: (next) => (setBackups(next), failure('backups')),
      error: setError,
      failed: failure,
    });
  }, []);
  const waiting = (part: PagePart, value: unknown) => value === null && failures[part] === undefined;
  useEffect(() => {
    void reload();
  }, [reload]);

  return (
    <div className="settings-page">
      <PageHeader
        title="Settings"
        subtitle="Everything the app keeps is in one folder: accounts and institutions (config.yaml), plugins, statements and the database. Passwords stay in the system keyring."
      />
      {error && <Alert kind="error">{error}</Alert>}
      <div className="grid-2 settings-columns">
        <div className="settings-column">
          <GeneralCard
            settings={settings}
            waiting={waiting('settings', settings)}
            info={info}
            reload={reload}
            prefs={{ theme, setTheme, dateFormat, setDateFormat, numberFormat, setNumberFormat }}
          />
          <FoldersCard settings={settings} waiting={waiting('settings', settings)} reload={reload} />
          <DbBackupsCard backups={backups} failure={failures.backups ?? ''} reload={reload} />
        </div>
        <div className="settings-column">
          <ExportCard info={info} />
          <ImportCard />
          <StorageCard info={info} waiting={waiting('info', info)} reload={reload} />
          <AboutCard />
        </div>
      </div>
    </div>
  );
}
