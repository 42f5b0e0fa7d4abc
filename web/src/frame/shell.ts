// The page's one channel to the back end: program commands by name and the
// shell's own calls ("plugin:<plugin>|<command>"), each answered once.
//
// The window answers every call with one text: "r" and the result's JSON,
// "e" and the error's JSON string, or "b" and a one-time address on the
// application's origin from which raw bytes are fetched. It hands the text
// over as the message the call's promise is rejected with: that crosses from
// the window as a plain string, where a resolved value is serialized and
// copied again on both sides, which for an answer of megabytes is most of
// its way here.

interface MessageHandler {
  postMessage(message: unknown): Promise<string>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  }
}

export const NO_WINDOW = 'The application window is not available.';

export async function decodeReply(reply: string, fetchBytes: (url: string) => Promise<Uint8Array>): Promise<unknown> {
  const tag = reply.charAt(0);
  const body = reply.slice(1);
  if (tag === 'r') return JSON.parse(body);
  if (tag === 'b') return fetchBytes(body);
  if (tag === 'e') throw JSON.parse(body);
  throw `Unexpected answer from the application: ${reply.slice(0, 40)}`;
}

// The answer's text, whether the call was rejected with it (the window) or
// resolved with it; any other failure is the channel's own and passes on.
export async function replyText(reply: Promise<string>): Promise<string> {
  try {
    return await reply;
  } catch (failure) {
    const text = (failure as { message?: unknown } | null)?.message;
    if (typeof text === 'string' && 'reb'.includes(text.charAt(0)) && text !== '') return text;
    throw failure;
  }
}

async function fetchBytes(url: string): Promise<Uint8Array> {
  const response = await fetch(url);
  if (!response.ok) throw `Could not read the answer (${response.status})`;
  return new Uint8Array(await response.arrayBuffer());
}

// Resolves in a task of its own. WebKit may settle a reply's promise while
// an input event is still being dispatched, between its listeners; a render
// run there puts a field back to its text from before the key, and the key
// is lost. Waiting for a fresh task keeps every answer out of that gap.
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

async function call(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const handler = window.webkit?.messageHandlers?.kz;
  if (!handler) throw NO_WINDOW;
  const reply = await replyText(handler.postMessage({ cmd, args }).finally(nextTask));
  return decodeReply(reply, fetchBytes);
}

// Calls a program command; rejects with the command's error text.
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return call(command, args) as Promise<T>;
}

// Calls one of the shell's own calls; the window refuses those it does not grant.
export function shellCall<T = unknown>(plugin: string, command: string, args: Record<string, unknown> = {}): Promise<T> {
  return call(`plugin:${plugin}|${command}`, args) as Promise<T>;
}

// Events from the back end (for example "fetch-progress") and from the window
// ("close-requested", "drag-enter", "drag-leave", "drag-drop") arrive as DOM
// events named "kz:<name>". Returns the function that stops listening.
export function listen<T>(name: string, handler: (payload: T, event: CustomEvent<T>) => void): () => void {
  const listener = (event: Event) => {
    const custom = event as CustomEvent<T>;
    handler(custom.detail, custom);
  };
  window.addEventListener(`kz:${name}`, listener);
  return () => window.removeEventListener(`kz:${name}`, listener);
}

const OPENABLE = ['http:', 'https:', 'mailto:', 'tel:'];

// Which link clicks leave the page for the user's browser or mail program:
// an address of an openable kind, in a link meant for a new browsing context
// or clicked with Ctrl or Shift, with the primary button and neither Meta nor Alt.
export function externalLinkOf(event: MouseEvent): string | null {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return null;
  const link = event
    .composedPath()
    .find((node): node is HTMLAnchorElement => node instanceof HTMLAnchorElement && !!node.href);
  if (!link) return null;
  if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return null;
  try {
    return OPENABLE.includes(new URL(link.href).protocol) ? link.href : null;
  } catch {
    return null;
  }
}

export function installLinkOpener(): void {
  window.addEventListener('click', (event) => {
    const url = externalLinkOf(event);
    if (!url) return;
    event.preventDefault();
    void shellCall('opener', 'open_url', { url }).catch(() => undefined);
  });
}
