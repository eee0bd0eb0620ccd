import { HttpErrorResponse, HttpEvent, HttpInterceptorFn, HttpResponse } from '@angular/common/http';
import { inject } from '@angular/core';
import { ToastrService } from 'ngx-toastr';
import { Observable, catchError, from, switchMap, tap, throwError } from 'rxjs';
import { AuthService } from '../session/auth.service';
import { ApiError, bodyText } from './api-error';
import { errorTextFor } from './error-text';

/** A binary request's error body arrives as a Blob; read it back into JSON so the backend's text shows. */
export async function readErrorBody(body: unknown): Promise<unknown> {
  let text: string | null = null;
  if (typeof Blob !== 'undefined' && body instanceof Blob) {
    text = await body.text();
  } else if (body instanceof ArrayBuffer) {
    text = new TextDecoder().decode(body);
  } else if (typeof body === 'string') {
    text = body;
  }
  if (text === null) return body;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

function clientEventMessage(err: HttpErrorResponse): string | null {
  if (typeof ErrorEvent !== 'undefined' && err.error instanceof ErrorEvent) return err.error.message;
  return null;
}

export async function toApiError(err: unknown): Promise<ApiError> {
  if (err instanceof ApiError) return err;
  if (err instanceof HttpErrorResponse) {
    const eventMessage = clientEventMessage(err);
    const body = eventMessage === null ? await readErrorBody(err.error) : err.error;
    return new ApiError(errorTextFor(err.status, body, eventMessage), err.status, body, err.url);
  }
  const message = err instanceof Error ? err.message : String(err);
  return new ApiError('Erreur: ' + message, 0, null);
}

export function successMessage(method: string, url: string, response: HttpResponse<unknown>): string | null {
  const writeOk = response.status === 201 || (response.status === 200 && method.toUpperCase() !== 'GET');
  if (!writeOk || url.includes('check-status')) return null;
  return bodyText(response.body, ['message']);
}

export const responseInterceptor: HttpInterceptorFn = (req, next): Observable<HttpEvent<unknown>> => {
  const toastr = inject(ToastrService);
  const auth = inject(AuthService);
  return next(req).pipe(
    tap((event) => {
      if (!(event instanceof HttpResponse)) return;
      const message = successMessage(req.method, req.url, event);
      if (message) {
        toastr.success(message, 'Succès', {
          closeButton: true,
          timeOut: 3500,
          progressBar: true,
          progressAnimation: 'increasing',
        });
      }
    }),
    catchError((err: unknown) =>
      from(toApiError(err)).pipe(
        switchMap((apiError) => {
          toastr.error(apiError.message, 'Erreur', {
            closeButton: true,
            timeOut: 5000,
            progressBar: true,
            progressAnimation: 'increasing',
          });
          if (apiError.status === 401) auth.logout();
          return throwError(() => apiError);
        }),
      ),
    ),
  );
};
