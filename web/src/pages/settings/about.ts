// Settings of the build: where feedback goes and the two policy pages. A
// build may set them through its environment; these are the defaults.
const env = import.meta.env;

export const CONTACT_EMAIL: string = env.VITE_CONTACT_EMAIL || 'hello@kavero-zederarevo.org';
export const TERMS_URL: string = env.VITE_TERMS_URL || 'https://kavero-zederarevo.org/terms';
export const PRIVACY_URL: string = env.VITE_PRIVACY_URL || 'https://kavero-zederarevo.org/privacy';
