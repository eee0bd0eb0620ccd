import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { EnvironmentProviders, Provider } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { provideHttpClient, withInterceptors } from '@angular/common/http';
import { HttpTestingController, TestRequest, provideHttpClientTesting } from '@angular/common/http/testing';
import { provideRouter, Routes } from '@angular/router';
import { ToastrService } from 'ngx-toastr';
import { requestInterceptor } from '../app/core/http/request.interceptor';
import { responseInterceptor } from '../app/core/http/response.interceptor';

export interface ToastCall {
  type: 'success' | 'error' | 'warning' | 'info';
  message: string;
  title?: string;
  options?: Record<string, unknown>;
}

/** Records the toasts a test causes, in order. */
export class ToastRecorder {
  readonly calls: ToastCall[] = [];
  private id = 0;
  private record(type: ToastCall['type'], message: string, title?: string, options?: Record<string, unknown>) {
    this.calls.push({ type, message, title, options });
    return { toastId: ++this.id };
  }
  success(m: string, t?: string, o?: Record<string, unknown>) { return this.record('success', m, t, o); }
  error(m: string, t?: string, o?: Record<string, unknown>) { return this.record('error', m, t, o); }
  warning(m: string, t?: string, o?: Record<string, unknown>) { return this.record('warning', m, t, o); }
  info(m: string, t?: string, o?: Record<string, unknown>) { return this.record('info', m, t, o); }
  clear(): void {}
  messages(type?: ToastCall['type']): string[] {
    return this.calls.filter((c) => !type || c.type === type).map((c) => c.message);
  }
}

/** A fresh, empty browser state: storage, IndexedDB and the online flag. */
export function resetBrowser(online = true): void {
  localStorage.clear();
  (globalThis as { indexedDB: IDBFactory }).indexedDB = new IDBFactory();
  setOnline(online);
}

export function setOnline(online: boolean): void {
  Object.defineProperty(globalThis.navigator, 'onLine', { configurable: true, get: () => online });
}

export function goOffline(): void {
  setOnline(false);
  globalThis.dispatchEvent(new Event('offline'));
}

export function goOnline(): void {
  setOnline(true);
  globalThis.dispatchEvent(new Event('online'));
}

export function session(values: Record<string, string | null>): void {
  for (const [k, v] of Object.entries(values)) {
    if (v === null) localStorage.removeItem(k);
    else localStorage.setItem(k, v);
  }
}

/** TestBed with the real interceptors in front of Angular's test backend. */
export function setupCore(extra: (Provider | EnvironmentProviders)[] = [], routes: Routes = []): {
  http: HttpTestingController;
  toasts: ToastRecorder;
} {
  const toasts = new ToastRecorder();
  TestBed.configureTestingModule({
    providers: [
      provideRouter(routes),
      provideHttpClient(withInterceptors([requestInterceptor, responseInterceptor])),
      provideHttpClientTesting(),
      { provide: ToastrService, useValue: toasts },
      ...extra,
    ],
  });
  return { http: TestBed.inject(HttpTestingController), toasts };
}

export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((r) => setTimeout(r, 0));
}

/** Waits until the code under test has sent a request matching `match`. */
export async function nextRequest(
  http: HttpTestingController,
  match: (req: { url: string; method: string }) => boolean,
  rounds = 200,
): Promise<TestRequest> {
  for (let i = 0; i < rounds; i++) {
    const found = http.match((r) => match(r));
    if (found.length) return found[0];
    await new Promise((r) => setTimeout(r, 0));
  }
  throw new Error('Aucune requête attendue');
}
