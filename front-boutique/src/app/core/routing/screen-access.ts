import { NATURE_SLUGS } from '../nature/nature.model';

export interface ScreenAccess {
  roles?: readonly string[];
  permission?: string;
}

const ALL5 = ['admin', 'admin1', 'gestionnaire', 'comptable', 'vendeur'] as const;
const DASHBOARD = ['admin', 'gestionnaire', 'vendeur', 'comptable'] as const;
const MANAGERS = ['admin', 'admin1', 'gestionnaire'] as const;
const SELLERS = ['admin', 'admin1', 'gestionnaire', 'vendeur'] as const;
const BOOKS = ['admin', 'admin1', 'comptable', 'gestionnaire'] as const;
const AG = ['admin', 'gestionnaire'] as const;
const ADMIN = ['admin'] as const;

/**
 * Who may open each screen of the shop, keyed by its address in DEFAULT_ROUTES.
 * Every way of reaching a screen (nature prefix, shared set) is checked against
 * this one table, so the path taken never widens who may open it.
 */
export const SCREEN_ACCESS: Readonly<Record<string, ScreenAccess>> = {
  '': { roles: DASHBOARD },
  accueil: { roles: DASHBOARD },
  'produits/new': { roles: MANAGERS },
  'produits/new/:id': { roles: MANAGERS },
  'produits/list': { roles: ALL5 },
  'produits/transferts': { roles: SELLERS },
  'produits/categories': { roles: MANAGERS },
  'produits/categorie/:id/edit': { roles: MANAGERS },
  'produits/categorie/:id/delete': { roles: MANAGERS },
  'produits/reappro': { roles: ALL5, permission: 'can_reappro' },
  'produits/detail/:desc': { roles: ALL5 },
  'produits/facture/:idVente': { roles: ALL5 },
  'ventes/new': { roles: SELLERS },
  'ventes/new/:id': { roles: SELLERS },
  'vente/create': { roles: SELLERS },
  'vente/new': { roles: SELLERS },
  'ventes/historique': { roles: ALL5 },
  'ventes/proformas': { roles: ALL5 },
  'ventes/bordereaux': { roles: ALL5 },
  'ventes/bordereau/:id': { roles: ALL5 },
  'vente/bordereau/:id': { roles: ALL5 },
  'bordereau/:id': { roles: ALL5 },
  'credits/list': {},
  'credits/debtors': {},
  'credits/detail/:id': {},
  'comptabilite/compta-ca': { roles: ALL5, permission: 'can_view_ca' },
  'comptabilite/compta-facture': { roles: ALL5 },
  'comptabilite/compta-inventaire': { roles: BOOKS },
  'comptabilite/plan-comptable': { roles: BOOKS },
  'comptabilite/journal': { roles: BOOKS },
  'comptabilite/grand-livre': { roles: BOOKS },
  'comptabilite/balance': { roles: BOOKS },
  'comptabilite/compte-resultat': { roles: BOOKS },
  'comptabilite/bilan': { roles: BOOKS },
  expenses: { roles: AG },
  'expenses/dashboard': { roles: AG },
  'expenses/list': { roles: AG },
  'expenses/create': { roles: AG },
  'expenses/edit/:id': { roles: AG },
  'clients/index': { roles: AG },
  'clients/fidele': { roles: AG },
  'clients/facture/:idVente': { roles: ['admin', 'gestionnaire', 'vendeur'] },
  annee: { roles: ADMIN },
  profils: { roles: DASHBOARD },
  'users/list': { roles: AG },
  'users/new': { roles: ADMIN },
  'users/new/:id': { roles: ADMIN },
  boutiques: { roles: ADMIN },
  'boutiques/initialization': { roles: ADMIN },
  'boutiques/:id': { roles: ADMIN },
  'caisse/cloture': { roles: ['admin', 'gestionnaire', 'vendeur'] },
  'rapports/cloture': { roles: ['admin', 'gestionnaire', 'vendeur'] },
  rapports: { roles: AG },
  'rapports/generer': { roles: AG },
};

/** Addresses of the nature and shared route sets that show a DEFAULT_ROUTES screen. */
const SAME_SCREEN: Readonly<Record<string, string>> = {
  'produits/create': 'produits/new',
  'produits/edit/:id': 'produits/new/:id',
  historique: 'ventes/historique',
  'historique-ventes': 'ventes/historique',
  'vente/historique': 'ventes/historique',
  'ventes/historique': 'ventes/historique',
  proformas: 'ventes/proformas',
  'vente/proformas': 'ventes/proformas',
  bordereaux: 'ventes/bordereaux',
  'vente/bordereaux': 'ventes/bordereaux',
  categories: 'produits/categories',
  reappro: 'produits/reappro',
};

function segmentsMatch(pattern: string[], path: string[]): boolean {
  return pattern.length === path.length && pattern.every((p, i) => p.startsWith(':') || p === path[i]);
}

/** The shell-relative address: no query, fragment, leading "/" or nature prefix. */
export function shellPath(url: string): string {
  let path = url.split(/[?#;]/)[0].replace(/^\/+|\/+$/g, '');
  const first = path.split('/')[0];
  if ((NATURE_SLUGS as readonly string[]).includes(first)) path = path.slice(first.length).replace(/^\/+/, '');
  return path;
}

function lookup(path: string): ScreenAccess | null {
  const segs = path === '' ? [] : path.split('/');
  for (const [pattern, access] of Object.entries(SCREEN_ACCESS)) {
    if (segmentsMatch(pattern === '' ? [] : pattern.split('/'), segs)) return access;
  }
  return null;
}

export function screenAccessFor(url: string): ScreenAccess | null {
  const path = shellPath(url);
  const direct = lookup(path);
  if (direct) return direct;
  const segs = path === '' ? [] : path.split('/');
  for (const [alias, target] of Object.entries(SAME_SCREEN)) {
    if (segmentsMatch(alias.split('/'), segs)) return lookup(target);
  }
  return null;
}

export interface AccessQuestions {
  hasRole(roles: readonly string[]): boolean;
  hasPermission(name: string): boolean;
}

export type ScreenVerdict = 'allow' | 'role' | 'permission';

export function screenVerdict(url: string, auth: AccessQuestions): ScreenVerdict {
  const access = screenAccessFor(url);
  if (!access) return 'allow';
  if (access.permission && !auth.hasPermission(access.permission)) return 'permission';
  if (access.roles && !auth.hasRole(access.roles)) return 'role';
  return 'allow';
}
