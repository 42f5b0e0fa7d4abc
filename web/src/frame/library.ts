// The plugin library's public page, for people (not the catalogue the back
// end downloads): a fixed setting of the build.
export const LIBRARY_PAGE_URL = 'https://plugins.kavero-zederarevo.app/';
