// Fixed settings of the build about the public plugin library: its page for
// people (not the catalogue the back end reads) and the library owner's own
// account, which the back end names as maintainer when a sharer names none.
export const LIBRARY_PAGE_URL = 'https://kavero-zederarevo.org/plugins/';
export const LIBRARY_OWNER = 'kavero-library';

// The page's address as shown in a sentence: no scheme, no final slash.
export const libraryPageLabel = (url: string = LIBRARY_PAGE_URL): string =>
  url.replace(/^[a-z]+:\/\//i, '').replace(/\/$/, '');
