// The left-hand list of one kind's plugin files, with the current choice and
// an entry for a plugin not saved yet. Every text from a file is shown as text.
import type { ReactNode } from 'react';
import { Loading } from './controls';
import type { PluginFileInfo } from './records';
import './plugins.css';

// `plugins` is null while the list is on its way.
export function PluginList(props: {
  plugins: PluginFileInfo[] | null;
  selected: string | null;
  creating: boolean;
  newLabel: string;
  note?: ReactNode;
  detail?: (plugin: PluginFileInfo) => string;
  onSelect: (fileName: string) => void;
  onNew: () => void;
}) {
  return (
    <nav className="plugin-list" aria-label="Plugins">
      {props.note && <div className="plugin-list-note small muted">{props.note}</div>}
      {props.plugins === null && <Loading />}
      {props.plugins?.map((plugin) => {
        const active = !props.creating && plugin.fileName === props.selected;
        return (
          <button
            key={plugin.fileName}
            type="button"
            className={active ? 'plugin-entry active' : 'plugin-entry'}
            aria-current={active ? 'true' : undefined}
            onClick={() => props.onSelect(plugin.fileName)}
          >
            <span className="plugin-entry-name">
              {plugin.name || plugin.fileName}
              {plugin.errors.length > 0 && (
                <span className="chip chip-failed" title={plugin.errors.join('\n')}>
                  invalid
                </span>
              )}
            </span>
            <span className="plugin-entry-file mono small muted">{plugin.fileName}</span>
            {props.detail && <span className="plugin-entry-detail small">{props.detail(plugin)}</span>}
          </button>
        );
      })}
      {props.creating && (
        <div className="plugin-entry active" aria-current="true">
          <span className="plugin-entry-name">{props.newLabel}</span>
          <span className="plugin-entry-file small muted">not saved yet</span>
        </div>
      )}
      <button type="button" className="link-button plugin-list-new" onClick={props.onNew}>
        + New
      </button>
    </nav>
  );
}
