// Numbers the requests of one kind so that only the latest one's answer is
// taken: an answer for older text must never replace a newer preview.
export function makeLatest() {
  let current = 0;
  return {
    next: () => ++current,
    isLatest: (request: number) => request === current,
  };
}
