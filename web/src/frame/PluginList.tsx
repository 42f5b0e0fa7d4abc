// The left-hand list of one kind's plugin files, the current choice, and the
// entry of a plugin that is not saved yet.
import type { ReactNode } from 'react';
import { StatusChip } from './controls';
import type { PluginFileInfo } from './records';
import './pluginList.css';

export function PluginList(props: {
  plugins: readonly PluginFileInfo[];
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
      {props.note && <div className="plugin-list-note">{props.note}</div>}
      <ul>
        {props.plugins.map((plugin) => {
          const active = !props.creating && plugin.fileName === props.selected;
          return (
            <li key={plugin.fileName}>
              <button
                type="button"
                className={active ? 'plugin-entry active' : 'plugin-entry'}
                aria-current={active ? 'true' : undefined}
                onClick={() => props.onSelect(plugin.fileName)}
              >
                <span className="plugin-entry-head">
                  <span className="plugin-entry-name">{plugin.name || plugin.fileName}</span>
                  {plugin.errors.length > 0 && (
                    <StatusChip status="failed" tooltip={plugin.errors.join('\n')}>
                      invalid
                    </StatusChip>
                  )}
                </span>
                <span className="plugin-entry-file mono">{plugin.fileName}</span>
                {props.detail && <span className="plugin-entry-detail">{props.detail(plugin)}</span>}
              </button>
            </li>
          );
        })}
        {props.creating && (
          <li>
            <div className="plugin-entry active" aria-current="true">
              <span className="plugin-entry-name">{props.newLabel}</span>
              <span className="plugin-entry-file">not saved yet</span>
            </div>
          </li>
        )}
      </ul>
      <button type="button" className="link-button plugin-list-new" onClick={props.onNew}>
        + New
      </button>
    </nav>
  );
}
