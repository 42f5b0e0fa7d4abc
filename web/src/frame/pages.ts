// The nine pages of the rail, in its order and its two groups.
export const PAGES = [
  { id: 'guide', label: 'Guide', group: 1 },
  { id: 'statements', label: 'Statements', group: 1 },
  { id: 'data', label: 'Data', group: 1 },
  { id: 'export', label: 'Export', group: 1 },
  { id: 'kvr', label: 'KVR', group: 1 },
  { id: 'sources', label: 'Sources', group: 2 },
  { id: 'parsers', label: 'Parsers', group: 2 },
  { id: 'rules', label: 'Rules', group: 2 },
  { id: 'settings', label: 'Settings', group: 2 },
] as const;

export type PageId = (typeof PAGES)[number]['id'];

export const pageLabel = (id: PageId): string => PAGES.find((p) => p.id === id)!.label;
