import { shellInternals } from './internals';

interface ChannelPayload<T> {
  index: number;
  message: T;
}

/**
 * A message channel from the native side back to the page. The shell numbers the messages
 * of a channel 0, 1, 2, ... and may deliver them out of order; the channel buffers early
 * ones and hands them to `onmessage` strictly in sequence.
 */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;
  #nextIndex = 0;
  readonly #early = new Map<number, T>();

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    this.id = shellInternals().transformCallback((payload) => this.#receive(payload as ChannelPayload<T>));
  }

  #receive({ index, message }: ChannelPayload<T>): void {
    if (index < this.#nextIndex) {
      return;
    }
    this.#early.set(index, message);
    this.#deliverInSequence();
  }

  #deliverInSequence(): void {
    while (this.#early.has(this.#nextIndex)) {
      const message = this.#early.get(this.#nextIndex) as T;
      this.#early.delete(this.#nextIndex);
      this.#nextIndex += 1;
      this.onmessage(message);
    }
  }

  /** How the channel travels in command arguments. */
  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}
