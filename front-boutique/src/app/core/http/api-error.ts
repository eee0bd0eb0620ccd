import { HttpErrorResponse } from '@angular/common/http';

/**
 * What a failed call raises after the response interceptor: the French text the
 * user saw, plus the status and body that callers act on (offline fallback on 0,
 * logout decisions on 401, backend texts in screens).
 */
export class ApiError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly body: unknown,
    readonly url: string | null = null,
  ) {
    super(message);
    this.name = 'ApiError';
  }
}

export function errorStatus(err: unknown): number | null {
  if (err instanceof ApiError || err instanceof HttpErrorResponse) return err.status;
  return null;
}

/** Backend text of an error body: `error`, else `message`, else null. */
export function bodyText(body: unknown, order: readonly ('error' | 'message')[] = ['error', 'message']): string | null {
  if (!body || typeof body !== 'object') return null;
  const b = body as Record<string, unknown>;
  for (const key of order) {
    const v = b[key];
    if (typeof v === 'string' && v.trim() !== '') return v;
  }
  return null;
}
