import { signal } from '@angular/core';
import { TopKey } from './menu';

/**
 * Dropdown behaviour of the top menu: a click opens and pins, hover switches only
 * while one is open, leaving closes an unpinned one after a short delay.
 */
export class TopMenuController {
  readonly open = signal<TopKey | null>(null);
  readonly pinned = signal(false);
  private timer: ReturnType<typeof setTimeout> | null = null;

  click(key: TopKey): void {
    this.cancelTimer();
    if (this.open() === key && this.pinned()) {
      this.closeAll();
      return;
    }
    this.open.set(key);
    this.pinned.set(true);
  }

  hover(key: TopKey): void {
    this.cancelTimer();
    if (this.open() !== null && this.open() !== key) this.open.set(key);
  }

  hoverPlainLink(): void {
    this.schedule(150);
  }

  leaveBar(): void {
    if (!this.pinned()) this.schedule(300);
  }

  enterBar(): void {
    this.cancelTimer();
  }

  closeAll(): void {
    this.cancelTimer();
    this.open.set(null);
    this.pinned.set(false);
  }

  private schedule(ms: number): void {
    this.cancelTimer();
    if (this.open() === null) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.open.set(null);
      this.pinned.set(false);
    }, ms);
  }

  private cancelTimer(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}
