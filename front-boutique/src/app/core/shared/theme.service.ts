import { Injectable, OnDestroy, signal } from '@angular/core';
import { toObservable } from '@angular/core/rxjs-interop';
import { readStored, writeStored } from '../session/session-store';

export type ThemeMode = 'auto' | 'dark' | 'light';
const MODE_KEY = 'vd_theme_mode';

function storedMode(): ThemeMode {
  const v = readStored(MODE_KEY);
  return v === 'dark' || v === 'light' ? v : 'auto';
}

/** Light, dark or following the system, remembered across restarts. */
@Injectable({ providedIn: 'root' })
export class ThemeService implements OnDestroy {
  private readonly media = globalThis.matchMedia?.('(prefers-color-scheme: dark)') ?? null;
  private readonly onSystemChange = () => this.apply();
  readonly mode = signal<ThemeMode>(storedMode());
  readonly isDark = signal(false);
  readonly mode$ = toObservable(this.mode);
  readonly isDark$ = toObservable(this.isDark);

  constructor() {
    this.media?.addEventListener?.('change', this.onSystemChange);
    this.apply();
  }

  get currentMode(): ThemeMode {
    return this.mode();
  }

  setMode(mode: ThemeMode): void {
    writeStored(MODE_KEY, mode);
    this.mode.set(mode);
    this.apply();
  }

  private apply(): void {
    const mode = this.mode();
    const dark = mode === 'dark' || (mode === 'auto' && !!this.media?.matches);
    this.isDark.set(dark);
    const doc = globalThis.document;
    if (!doc) return;
    for (const el of [doc.documentElement, doc.body]) el?.classList.toggle('dark', dark);
    doc.documentElement.setAttribute('data-theme', dark ? 'dark' : 'light');
    doc.documentElement.style.colorScheme = dark ? 'dark' : 'light';
  }

  ngOnDestroy(): void {
    this.media?.removeEventListener?.('change', this.onSystemChange);
  }
}
