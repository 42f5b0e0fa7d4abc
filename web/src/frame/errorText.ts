// Every failure shown to the user goes through this one rule. A command's
// error arrives as its text and is shown unchanged; a page never parses it.
export function errorText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}
