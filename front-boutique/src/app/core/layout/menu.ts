/** The layout's menus as data: who sees which entry, and where it leads. */

export type RoleCode = 'A' | 'A1' | 'G' | 'V' | 'C';
export type AccordionKey = 'stock' | 'vente' | 'user' | 'stats' | 'compta';

const ALL: RoleCode[] = ['A', 'A1', 'G', 'V', 'C'];

export interface MenuLink {
  label: string;
  path: string;
  roles?: RoleCode[];
  permission?: string;
  nature?: string;
  /** Used as it is, not through the nature link rule. */
  raw?: boolean;
  badge?: string;
  icon?: string;
}

export type SideEntry =
  | { kind: 'heading'; label: string; roles: RoleCode[] }
  | ({ kind: 'link' } & MenuLink & { roles: RoleCode[] })
  | { kind: 'accordion'; key: AccordionKey; label: string; icon: string; roles: RoleCode[]; items: MenuLink[] };

const PRODUCT_ITEMS: MenuLink[] = [
  { label: 'Liste des produits', path: 'produits/list' },
  { label: 'Gestion des pompes', path: 'gestion-pompes', nature: 'carburant' },
  { label: 'Alertes Expiration', path: 'alertes-expiration', nature: 'alimentation' },
  { label: 'Nouveau produit', path: 'produits/new' },
  { label: 'Réapprovisionnement', path: 'produits/reappro', permission: 'can_reappro' },
  { label: 'Transferts Inter-Boutiques', path: 'produits/transferts' },
  { label: 'Catégories', path: 'produits/categories' },
];

const SALE_ITEMS: MenuLink[] = [
  { label: 'Nouvelle vente', path: 'vente/create', roles: ['V', 'A', 'A1'] },
  { label: 'Factures Pro-forma', path: 'ventes/proformas', roles: ['A', 'V', 'G', 'A1'] },
  { label: 'Bordereaux de livraison', path: 'ventes/bordereaux', roles: ['A', 'V', 'G', 'A1'] },
  { label: 'Historique des ventes', path: 'ventes/historique', roles: ['A', 'G', 'A1'] },
];

const BOOKS: RoleCode[] = ['A', 'A1', 'C', 'G'];

export const SIDE_MENU: SideEntry[] = [
  { kind: 'heading', label: 'Principal', roles: ALL },
  { kind: 'link', label: 'Tableau de bord', path: '/accueil', raw: true, icon: 'dashboard', roles: ['A', 'G', 'C', 'A1'] },
  { kind: 'link', label: 'Faire une vente', path: 'vente/create', badge: 'Rapide', icon: 'point_of_sale', roles: ['V', 'G', 'A1'] },
  { kind: 'heading', label: ' Stock & Boutique', roles: ['A', 'G', 'V', 'A1'] },
  { kind: 'accordion', key: 'stock', label: 'Produits', icon: 'inventory_2', roles: ['A', 'G', 'A1'], items: PRODUCT_ITEMS },
  { kind: 'accordion', key: 'vente', label: 'Ventes', icon: 'shopping_cart', roles: ALL, items: SALE_ITEMS },
  { kind: 'link', label: 'Clients', path: 'clients/index', icon: 'groups', roles: ['A', 'G', 'A1'] },
  { kind: 'heading', label: 'Administration ', roles: ['A', 'G', 'A1'] },
  {
    kind: 'accordion', key: 'user', label: 'Utilisateurs', icon: 'manage_accounts', roles: ['A', 'G', 'A1'],
    items: [
      { label: 'Liste des comptes', path: 'users/list' },
      { label: 'Nouveau personnel', path: 'users/new' },
    ],
  },
  { kind: 'link', label: 'Mes boutiques', path: '/boutiques', raw: true, icon: 'storefront', roles: ['A'] },
  { kind: 'heading', label: 'Finance & Compta', roles: ALL },
  {
    kind: 'accordion', key: 'stats', label: 'Rapport & Stats', icon: 'insights', roles: ALL,
    items: [
      { label: "Chiffre d'Affaires", path: 'comptabilite/compta-ca', permission: 'can_view_ca' },
      { label: 'Facturations', path: 'comptabilite/compta-facture' },
      { label: 'Gestion des dépenses', path: 'expenses/dashboard', roles: ['A', 'G', 'A1'] },
      { label: 'Gestion des crédits', path: 'credits/list', roles: ['A', 'G', 'A1'] },
      { label: 'Rapports journaliers', path: 'rapports', roles: ['A', 'G', 'A1'] },
      { label: 'Mouvement global', path: 'comptabilite/compta-inventaire', roles: ['A', 'A1', 'C'] },
    ],
  },
  {
    kind: 'accordion', key: 'compta', label: 'Comptabilité', icon: 'account_balance', roles: ALL,
    items: [
      { label: 'Journal général', path: 'comptabilite/journal', roles: BOOKS },
      { label: 'Grand livre', path: 'comptabilite/grand-livre', roles: BOOKS },
      { label: 'Balance générale', path: 'comptabilite/balance', roles: BOOKS },
      { label: 'Compte de résultat', path: 'comptabilite/compte-resultat', roles: BOOKS },
      { label: 'Bilan comptable', path: 'comptabilite/bilan', roles: BOOKS },
    ],
  },
  { kind: 'heading', label: 'Configuration', roles: ['A', 'A1'] },
  { kind: 'link', label: "Gestion de l'année", path: '/annee', raw: true, icon: 'event', roles: ['A', 'A1'] },
  { kind: 'link', label: 'Plan de comptes', path: 'comptabilite/plan-comptable', icon: 'list_alt', roles: ['A', 'A1'] },
  { kind: 'link', label: 'Paramètres', path: 'profils', icon: 'settings', roles: ['A', 'A1'] },
];

export type TopKey = 'stock' | 'vente' | 'admin' | 'compta' | 'config';

export type TopEntry =
  | ({ kind: 'link' } & MenuLink & { roles: RoleCode[] })
  | { kind: 'dropdown'; key: TopKey; label: string; roles: RoleCode[]; items: MenuLink[] };

export const TOP_MENU: TopEntry[] = [
  { kind: 'link', label: 'Tableau de bord', path: '/accueil', raw: true, roles: ['A', 'G', 'C', 'A1'] },
  { kind: 'link', label: 'Vente', path: 'vente/create', roles: ['V', 'G', 'A1'] },
  { kind: 'dropdown', key: 'stock', label: 'Produits', roles: ['A', 'G', 'A1'], items: PRODUCT_ITEMS },
  { kind: 'dropdown', key: 'vente', label: 'Ventes', roles: ALL, items: SALE_ITEMS },
  { kind: 'link', label: 'Clients', path: 'clients/index', roles: ['A', 'G', 'A1'] },
  {
    kind: 'dropdown', key: 'admin', label: 'Administration', roles: ['A', 'G', 'A1'],
    items: [
      { label: 'Liste des comptes', path: 'users/list' },
      { label: 'Nouvel utilisateur', path: 'users/new' },
      { label: 'Mes boutiques', path: '/boutiques', raw: true, roles: ['A'] },
    ],
  },
  {
    kind: 'dropdown', key: 'compta', label: 'Finances', roles: ['A', 'C', 'G'],
    items: [
      { label: 'Clôture Caisse & Billetage', path: '/caisse/cloture', raw: true },
      { label: 'Rapports & Stats', path: 'rapports' },
      { label: 'Dépenses & Frais', path: 'expenses' },
      { label: 'Balance Âgée & Débiteurs', path: 'credits/debtors' },
      { label: 'Suivi des crédits', path: 'credits/list' },
      { label: 'Journal général SYSCOHADA', path: 'comptabilite/journal' },
      { label: 'Grand Livre', path: 'comptabilite/grand-livre' },
      { label: 'Balance des comptes', path: 'comptabilite/balance' },
      { label: 'Compte de résultat', path: 'comptabilite/compte-resultat' },
      { label: 'Bilan SYSCOHADA', path: 'comptabilite/bilan' },
    ],
  },
  {
    kind: 'dropdown', key: 'config', label: 'Configuration', roles: ALL,
    items: [
      { label: "Gestion de l'année", path: '/annee', raw: true, roles: ['A'] },
      { label: 'Plan de comptes SYSCOHADA', path: 'comptabilite/plan-comptable', roles: ['A', 'C'] },
      { label: 'Paramètres', path: 'profils' },
    ],
  },
];

export interface MenuContext {
  role: RoleCode | null;
  nature: string | null;
  hasPermission(name: string): boolean;
}

export function roleCode(role: string | null | undefined): RoleCode | null {
  switch ((role ?? '').toLowerCase()) {
    case 'admin': return 'A';
    case 'admin1': return 'A1';
    case 'gestionnaire': return 'G';
    case 'vendeur': return 'V';
    case 'comptable': return 'C';
    default: return null;
  }
}

function linkVisible(link: MenuLink, ctx: MenuContext): boolean {
  if (link.roles && (!ctx.role || !link.roles.includes(ctx.role))) return false;
  if (link.nature && link.nature !== ctx.nature) return false;
  if (link.permission && !ctx.hasPermission(link.permission)) return false;
  return true;
}

function entryItems<T extends SideEntry | TopEntry>(entry: T, ctx: MenuContext): T | null {
  if (!ctx.role || !entry.roles.includes(ctx.role)) return null;
  if (entry.kind === 'link') return linkVisible(entry, ctx) ? entry : null;
  if (entry.kind === 'heading') return entry;
  const items = entry.items.filter((i) => linkVisible(i, ctx));
  return items.length ? { ...entry, items } : null;
}

/** Entries of a menu that this user sees; an accordion without a visible entry is hidden. */
export function visibleMenu<T extends SideEntry | TopEntry>(menu: readonly T[], ctx: MenuContext): T[] {
  return menu.map((e) => entryItems(e, ctx)).filter((e): e is T => e !== null);
}

/** The side accordion an address belongs to. */
export function accordionFor(url: string): AccordionKey | null {
  if (url.includes('/produits/')) return 'stock';
  if (url.includes('/ventes/')) return 'vente';
  if (url.includes('/users/')) return 'user';
  if (url.includes('/comptabilite/') || url.includes('/expenses/') || url.includes('/credits/')) return 'compta';
  return null;
}
