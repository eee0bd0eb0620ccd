import { ApplicationConfig, provideBrowserGlobalErrorListeners } from '@angular/core';
import { provideHttpClient, withInterceptors } from '@angular/common/http';
import { provideRouter, withHashLocation } from '@angular/router';
import { provideToastr } from 'ngx-toastr';
import { requestInterceptor } from './core/http/request.interceptor';
import { responseInterceptor } from './core/http/response.interceptor';
import { routes } from './app.routes';

export const TOAST_DEFAULTS = {
  timeOut: 3500,
  positionClass: 'toast-top-right',
  preventDuplicates: true,
  progressBar: true,
  closeButton: true,
  newestOnTop: true,
  easeTime: 200,
} as const;

export const appConfig: ApplicationConfig = {
  providers: [
    provideBrowserGlobalErrorListeners(),
    provideRouter(routes, withHashLocation()),
    provideHttpClient(withInterceptors([requestInterceptor, responseInterceptor])),
    provideToastr(TOAST_DEFAULTS),
  ],
};
