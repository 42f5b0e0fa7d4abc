// An in-memory Storage for unit tests; `broken` makes every call throw, as a
// disabled storage does.
export class MemoryStorage implements Storage {
  private items = new Map<string, string>();
  broken = false;

  private check() {
    if (this.broken) throw new Error('storage is disabled');
  }
  get length() {
    this.check();
    return this.items.size;
  }
  clear() {
    this.check();
    this.items.clear();
  }
  getItem(key: string) {
    this.check();
    return this.items.get(key) ?? null;
  }
  key(index: number) {
    this.check();
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.check();
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    this.check();
    this.items.set(key, String(value));
  }
}
