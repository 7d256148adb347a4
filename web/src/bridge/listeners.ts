// The listeners of one event, each handed every payload. Shared by the host
// bridge, the mock host and the scripted test bridge.

export type Unsubscribe = () => void;
export type Listener<T> = (payload: T) => void;

export class Listeners<T> {
  private readonly set = new Set<Listener<T>>();

  add(listener: Listener<T>): Unsubscribe {
    this.set.add(listener);
    return () => {
      this.set.delete(listener);
    };
  }

  emit(payload: T): void {
    for (const listener of [...this.set]) listener(payload);
  }

  get size(): number {
    return this.set.size;
  }
}
