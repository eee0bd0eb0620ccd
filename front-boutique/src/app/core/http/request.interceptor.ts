import { HttpHeaders, HttpInterceptorFn } from '@angular/common/http';
import { Environment, LOCAL_API_URL, environment, isDesktopShell } from '../config/environment';
import { SessionKeys, readStored, usableShopId } from '../session/session-store';

/** Word the desktop shell's requests carry in `X-Platform`. */
export const DESKTOP_PLATFORM = 'desktop';

function hostOf(url: string): string | null {
  try {
    return new URL(url).host;
  } catch {
    return null;
  }
}

function escapeRegExp(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

/** Address as it leaves the client, per the build's mode. */
export function rewriteUrl(url: string, env: Environment = environment): string {
  if (env.standalone) {
    const hosts = [hostOf(env.apiUrl), ...env.cloudHosts].filter((h): h is string => !!h);
    for (const host of hosts) {
      const pattern = new RegExp(`https?://${escapeRegExp(host)}/api`);
      if (pattern.test(url)) return url.replace(pattern, LOCAL_API_URL);
    }
  }
  if (url.startsWith('http') || url.startsWith('assets/')) return url;
  const base = env.standalone ? LOCAL_API_URL : env.apiUrl;
  return url.startsWith('/') ? base + url : `${base}/${url}`;
}

/** The DS header set, read from the session at the moment of the request. */
export function sessionHeaders(win: unknown = globalThis): Record<string, string> {
  const headers: Record<string, string> = { Accept: 'application/json' };
  const token = readStored(SessionKeys.token);
  if (token) headers['Authorization'] = 'Bearer ' + token;
  const shop = readStored(SessionKeys.boutiqueId);
  if (shop !== null && usableShopId(shop) !== null) headers['X-Boutique-Id'] = shop;
  if (isDesktopShell(win)) headers['X-Platform'] = DESKTOP_PLATFORM;
  return headers;
}

export function withSessionHeaders(headers: HttpHeaders, win: unknown = globalThis): HttpHeaders {
  let h = headers;
  for (const [name, value] of Object.entries(sessionHeaders(win))) h = h.set(name, value);
  return h;
}

export const requestInterceptor: HttpInterceptorFn = (req, next) => {
  return next(req.clone({ url: rewriteUrl(req.url), headers: withSessionHeaders(req.headers) }));
};
