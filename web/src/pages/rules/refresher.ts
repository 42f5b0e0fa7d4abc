// The preview and the parsed plugin of the editor's text. Each request is
// numbered and only the answer to the latest one is shown: a slow answer for
// an older text must not replace the view of the current one, or Save would
// be judged on stale results.
import { errorText } from '../../frame/errorText';
import type { RulePlugin, RulePreviewResult } from '../../frame/records';

export interface RefreshSinks {
  preview: (fileName: string, content: string) => Promise<RulePreviewResult>;
  parse: (content: string) => Promise<RulePlugin>;
  onPreview: (result: RulePreviewResult) => void;
  onPreviewError: (text: string) => void;
  onPlugin: (plugin: RulePlugin) => void;
  onParseError: (text: string) => void;
}

function makeLatest() {
  let last = 0;
  return { next: () => ++last, isLatest: (n: number) => n === last };
}

export function makeRefresher(sinks: RefreshSinks) {
  const previews = makeLatest();
  const parses = makeLatest();
  return (fileName: string, content: string): void => {
    const p = previews.next();
    sinks.preview(fileName, content).then(
      (result) => previews.isLatest(p) && sinks.onPreview(result),
      (e) => previews.isLatest(p) && sinks.onPreviewError(errorText(e)),
    );
    const q = parses.next();
    sinks.parse(content).then(
      (plugin) => parses.isLatest(q) && sinks.onPlugin(plugin),
      (e) => parses.isLatest(q) && sinks.onParseError(errorText(e)),
    );
  };
}
