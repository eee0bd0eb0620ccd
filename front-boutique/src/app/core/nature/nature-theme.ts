/** Colours of each business nature and the maths that paints a shop's accent. */

export interface NatureTheme {
  primaryLight: string;
  primaryDark: string;
  bgLight: string;
  bgDark: string;
  shadow: string;
  accentPeek: string;
  sparkle: string;
}

const row = (...c: string[]): NatureTheme => ({
  primaryLight: c[0], primaryDark: c[1], bgLight: c[2], bgDark: c[3], shadow: c[4], accentPeek: c[5], sparkle: c[6],
});

const THEMES: Record<string, NatureTheme> = {
  quincaillerie: row('#f59e0b', '#d97706', '#fffbeb', '#fef3c7', '#b45309', '#f97316', '#f59e0b'),
  vetement: row('#ec4899', '#be185d', '#fdf2f8', '#fce7f3', '#9d174d', '#a855f7', '#ec4899'),
  alimentation: row('#10b981', '#047857', '#ecfdf5', '#d1fae5', '#065f46', '#f59e0b', '#10b981'),
  telephonie: row('#7f4bfe', '#5a28e0', '#f4f0ff', '#ebe3ff', '#4a21b8', '#06b6d4', '#7f4bfe'),
  carburant: row('#f97316', '#c2410c', '#fff7ed', '#ffedd5', '#9a3412', '#ef4444', '#f97316'),
  librairie: row('#0ea5e9', '#0369a1', '#f0f9ff', '#e0f2fe', '#075985', '#7f4bfe', '#0ea5e9'),
};
const DEFAULT_THEME = row('#7f4bfe', '#6b3afd', '#f8fafc', '#f1f5f9', '#5a28e0', '#8b5cf6', '#7f4bfe');

export function natureTheme(slug: string | null | undefined): NatureTheme {
  return (slug && THEMES[slug]) || DEFAULT_THEME;
}

export const DEFAULT_ACCENT = '#6b3afd';

export function parseHex(color: string | null | undefined): [number, number, number] | null {
  const m = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i.exec((color ?? '').trim());
  if (!m) return null;
  let hex = m[1];
  if (hex.length === 3) hex = hex.split('').map((c) => c + c).join('');
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
}

function toHex(rgb: number[]): string {
  return '#' + rgb.map((c) => c.toString(16).padStart(2, '0')).join('');
}

/** Moves each channel p% of the way to black (p < 0) or white (p ≥ 0). */
export function shade(color: string, p: number): string {
  const rgb = parseHex(color);
  if (!rgb) return color;
  const t = p < 0 ? 0 : 255;
  return toHex(rgb.map((c) => Math.round(c + ((t - c) * Math.abs(p)) / 100)));
}

export function rgba(color: string, alpha: number): string | null {
  const rgb = parseHex(color);
  return rgb ? `rgba(${rgb[0]}, ${rgb[1]}, ${rgb[2]}, ${alpha})` : null;
}

export const THEME_VARIABLES = [
  '--vd-accent', '--vd-accent-hover', '--vd-accent-soft', '--vd-accent-ring',
  '--vd-primary-50', '--vd-primary-100', '--vd-primary-200', '--vd-primary-300', '--vd-primary-400',
  '--vd-primary-500', '--vd-primary-600', '--vd-primary-700', '--vd-primary-800', '--vd-primary-900',
  '--vd-secondary', '--vd-secondary-soft',
] as const;

/** The style variables an accent and a secondary colour produce. */
export function themeVariables(accent: string, secondary?: string | null): Record<string, string> {
  const vars: Record<string, string> = {};
  if (parseHex(accent)) {
    const a = (alpha: number) => rgba(accent, alpha) as string;
    Object.assign(vars, {
      '--vd-accent': accent,
      '--vd-accent-hover': shade(accent, -15),
      '--vd-primary-600': shade(accent, -15),
      '--vd-accent-soft': a(0.12),
      '--vd-accent-ring': a(0.3),
      '--vd-primary-50': a(0.08),
      '--vd-primary-100': a(0.16),
      '--vd-primary-200': a(0.25),
      '--vd-primary-300': a(0.4),
      '--vd-primary-400': shade(accent, 35),
      '--vd-primary-500': accent,
      '--vd-primary-700': shade(accent, -28),
      '--vd-primary-800': shade(accent, -42),
      '--vd-primary-900': shade(accent, -55),
    });
  }
  if (secondary) {
    vars['--vd-secondary'] = secondary;
    const soft = rgba(secondary, 0.12);
    if (soft) vars['--vd-secondary-soft'] = soft;
  }
  return vars;
}

/** A 120×120 basket on a rounded square in the nature's colours, as an SVG data address. */
export function defaultProductImage(slug: string | null | undefined): string {
  const t = natureTheme(slug);
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="120" height="120" viewBox="0 0 120 120">
<defs><linearGradient id="bg" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="${t.bgLight}"/><stop offset="1" stop-color="${t.bgDark}"/></linearGradient>
<linearGradient id="bk" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="${t.primaryLight}"/><stop offset="1" stop-color="${t.primaryDark}"/></linearGradient>
<filter id="sh" x="-20%" y="-20%" width="140%" height="140%"><feDropShadow dx="0" dy="3" stdDeviation="3" flood-color="${t.shadow}" flood-opacity="0.35"/></filter></defs>
<rect width="120" height="120" rx="22" fill="url(#bg)"/>
<circle cx="48" cy="50" r="9" fill="${t.accentPeek}"/><circle cx="66" cy="46" r="11" fill="${t.accentPeek}" opacity="0.85"/>
<path d="M42 52 L56 30 M78 52 L64 30" stroke="${t.primaryDark}" stroke-width="5" stroke-linecap="round" fill="none"/>
<path d="M26 54 H94 L86 92 Q85 96 80 96 H40 Q35 96 34 92 Z" fill="url(#bk)" filter="url(#sh)"/>
<path d="M46 64 V86 M60 64 V86 M74 64 V86" stroke="#ffffff" stroke-opacity="0.45" stroke-width="4" stroke-linecap="round"/>
<path d="M92 22 l3 7 7 3 -7 3 -3 7 -3 -7 -7 -3 7 -3 z" fill="${t.sparkle}"/></svg>`;
  return 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg);
}

export function productImage(image: string | null | undefined, slug: string | null | undefined): string {
  if (image && image.trim() !== '' && !image.includes('default.png')) return image;
  return defaultProductImage(slug);
}

/** Address of a shop screen inside the current nature's route set. */
export function natureLink(path: string, slug: string | null | undefined): string {
  const p = path.startsWith('/') ? path.slice(1) : path;
  if (!slug || slug === 'default') return '/' + p;
  if (p === slug || p.startsWith(slug + '/')) return '/' + p;
  return `/${slug}/${p}`;
}
