import { useRef } from 'react';

// The plugin's text with its line numbers beside it, so that a problem
// naming a line is found at a glance.
export function YamlTab(props: {
  yaml: string;
  onYaml: (yaml: string) => void;
  running: boolean;
  onRerun: () => void;
  onSave: () => void;
}) {
  const gutter = useRef<HTMLPreElement>(null);
  const lines = props.yaml.split('\n').length;
  return (
    <div className="tab-body">
      <div className="yaml-editor">
        <pre className="yaml-gutter mono" aria-hidden="true" ref={gutter}>
          {Array.from({ length: lines }, (_, i) => i + 1).join('\n')}
        </pre>
        <textarea
          className="text-area mono yaml-text"
          aria-label="Plugin YAML"
          spellCheck={false}
          wrap="off"
          value={props.yaml}
          onChange={(e) => props.onYaml(e.target.value)}
          onScroll={(e) => {
            if (gutter.current) gutter.current.scrollTop = e.currentTarget.scrollTop;
          }}
        />
      </div>
      <div className="button-row">
        <button type="button" className="button" disabled={props.running} onClick={props.onRerun}>
          Re-run preview
        </button>
        <button type="button" className="button primary" onClick={props.onSave}>
          Save plugin
        </button>
      </div>
    </div>
  );
}
