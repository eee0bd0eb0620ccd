/** Build-time API base; `ng build` defines it (empty when not configured). */
declare const VENDRA_API_URL: string;

export interface Environment {
  production: boolean;
  /** true: the client talks to the backend that the desktop shell runs on loopback. */
  standalone: boolean;
  /** Remote API base, "scheme://host/api". */
  apiUrl: string;
  /** Further cloud API hosts that the standalone rewrite recognises besides apiUrl's own. */
  cloudHosts: readonly string[];
}

export const LOCAL_API_URL = 'http://127.0.0.1:8001/api';

/** Where the layout's "Support" link leads. */
export const SUPPORT_CONTACT = 'mailto:support@vendra.app';

interface ShellWindow {
  __VENDRA_INTERNALS__?: unknown;
}

export function isDesktopShell(win: unknown = globalThis): boolean {
  return !!win && (win as ShellWindow).__VENDRA_INTERNALS__ != null;
}

/**
 * Chooses the API base when none was configured at build time: the shell's own
 * server inside the desktop window, else the server that delivered the page
 * (vendra-server serves the client and the API on one origin).
 */
export function resolveApiUrl(configured: string, win: unknown = globalThis): string {
  const trimmed = (configured ?? '').trim().replace(/\/+$/, '');
  if (trimmed) return trimmed;
  if (isDesktopShell(win)) return LOCAL_API_URL;
  const location = (win as { location?: { protocol?: string; origin?: string } } | undefined)?.location;
  if (location && (location.protocol === 'http:' || location.protocol === 'https:') && location.origin) {
    return location.origin + '/api';
  }
  return LOCAL_API_URL;
}

const configuredApiUrl = typeof VENDRA_API_URL === 'string' ? VENDRA_API_URL : '';

export const environment: Environment = {
  production: true,
  standalone: false,
  apiUrl: resolveApiUrl(configuredApiUrl),
  cloudHosts: [],
};

/** The base every endpoint hangs on. */
export function apiBase(env: Environment = environment): string {
  return env.standalone ? LOCAL_API_URL : env.apiUrl;
}
