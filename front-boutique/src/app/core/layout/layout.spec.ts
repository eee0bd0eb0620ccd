import { Signal, WritableSignal } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { nextRequest, resetBrowser, setupCore } from '../../../testing/test-setup';
import { ModalService } from '../shared/modal/modal.service';
import { modalWidth } from '../shared/modal/modal.component';
import { MenuContext, SIDE_MENU, SideEntry, TOP_MENU, accordionFor, roleCode, visibleMenu } from './menu';
import { GlobalSearchModalComponent } from './search/global-search-modal.component';
import { SearchResult, availabilityText, filterForText, moveSelection, rowTarget, searchUrl, textForChip } from './search/search-query';

function labels(entries: SideEntry[]): string[] {
  return entries.flatMap((e) => (e.kind === 'accordion' ? [`${e.label}:`, ...e.items.map((i) => `  ${i.label}`)] : [e.label]));
}

function ctx(role: string, perms: string[] = [], nature: string | null = null): MenuContext {
  return { role: roleCode(role), nature, hasPermission: (p) => role === 'admin' || perms.includes(p) };
}

describe('side menu by role', () => {
  it.each([
    ['vendeur', [], null, ['Faire une vente', 'Ventes:', '  Nouvelle vente', '  Factures Pro-forma', '  Bordereaux de livraison', 'Rapport & Stats:', '  Facturations']],
    ['vendeur', ['can_view_ca'], null, ['Faire une vente', 'Ventes:', '  Nouvelle vente', '  Factures Pro-forma', '  Bordereaux de livraison', "Rapport & Stats:", "  Chiffre d'Affaires", '  Facturations']],
    ['comptable', ['can_view_ca'], null, ['Tableau de bord', "Rapport & Stats:", "  Chiffre d'Affaires", '  Facturations', '  Mouvement global', 'Comptabilité:', '  Journal général', '  Grand livre', '  Balance générale', '  Compte de résultat', '  Bilan comptable']],
  ])('%s %j', (role, perms, nature, expected) => {
    const shown = labels(visibleMenu(SIDE_MENU, ctx(role, perms, nature))).filter((l) => !['Principal', ' Stock & Boutique', 'Finance & Compta', 'Administration ', 'Configuration'].includes(l));
    expect(shown).toEqual(expected);
  });

  it.each([
    ['admin', 'carburant', ['Gestion des pompes'], ['Alertes Expiration'], true],
    ['admin', 'alimentation', ['Alertes Expiration'], ['Gestion des pompes'], true],
    ['admin1', null, [], ['Réapprovisionnement', 'Mes boutiques'], true],
    ['gestionnaire', null, ['Clients'], ['Mes boutiques', 'Sauvegarde Base SQL', "Gestion de l'année"], false],
  ])('%s in a %s shop', (role, nature, present, absent, config) => {
    const shown = labels(visibleMenu(SIDE_MENU, ctx(role, [], nature))).map((l) => l.trim());
    for (const l of present) expect(shown).toContain(l);
    for (const l of absent) expect(shown).not.toContain(l);
    expect(shown.includes('Configuration')).toBe(config);
  });

  it('limits the top menu the same way', () => {
    const top = visibleMenu(TOP_MENU, ctx('comptable')).map((e) => e.label);
    expect(top).toEqual(['Tableau de bord', 'Finances', 'Configuration']);
    const config = visibleMenu(TOP_MENU, ctx('comptable')).find((e) => e.label === 'Configuration');
    expect(config?.kind === 'dropdown' && config.items.map((i) => i.label)).toEqual(['Plan de comptes SYSCOHADA', 'Paramètres']);
  });

  it.each([
    ['/vetement/produits/list', 'stock'],
    ['/ventes/historique', 'vente'],
    ['/users/list', 'user'],
    ['/expenses/list', 'compta'],
    ['/accueil', null],
  ])('opens the accordion of %s', (url, key) => expect(accordionFor(url)).toBe(key));
});

describe('global search answers', () => {
  it('keeps the list of the latest text when an earlier answer arrives last', async () => {
    resetBrowser();
    const { http } = setupCore();
    const modal = TestBed.createComponent(GlobalSearchModalComponent).componentInstance as unknown as {
      text: WritableSignal<string>;
      result: Signal<SearchResult>;
      loading: Signal<boolean>;
      search(): Promise<void>;
    };
    const row = (id: number, nom: string) => ({ id, nom, stock_status: 'disponible', stock_restant: 1 });
    modal.text.set('ri');
    const first = modal.search();
    modal.text.set('riz');
    const second = modal.search();
    const late = await nextRequest(http, (r) => r.url.endsWith('q=riz'));
    const early = await nextRequest(http, (r) => r.url.endsWith('q=ri'));
    late.flush({ produits: [row(1, 'Riz')], clients: [], factures: [] });
    await second;
    early.flush({ produits: [row(2, 'Rideau')], clients: [], factures: [] });
    await first;
    expect(modal.result().produits.map((p) => p.nom)).toEqual(['Riz']);
    expect(modal.loading()).toBe(false);
  });
});

describe('global search rules', () => {
  it.each([
    ['#riz', 'all', 'produits'],
    ['  @ Awa', 'all', 'clients'],
    ['!F-12', 'produits', 'factures'],
    ['$12', 'all', 'factures'],
    ['Facom clé', 'all', 'all'],
    ['riz', 'clients', 'clients'],
  ])('%s with filter %s → %s', (text, current, expected) => {
    expect(filterForText(text, current as never)).toBe(expected);
  });

  it.each([
    ['#riz', 'clients', '@ riz'],
    ['@ Awa', 'all', 'Awa'],
    ['riz', 'factures', '! riz'],
  ])('chip turns %s into %s', (text, chip, expected) => expect(textForChip(text, chip as never)).toBe(expected));

  it('encodes the query once and keeps its prefix', () => {
    expect(searchUrl('/api/global-search', ' @ Awa ', 'clients')).toBe('/api/global-search?q=%40%20Awa&type=clients');
    expect(searchUrl('/api/global-search', '#riz', 'all')).toBe('/api/global-search?q=%23riz');
  });

  it.each([
    [-1, 1, 3, 0],
    [-1, -1, 3, 2],
    [0, -1, 3, 2],
    [2, 1, 3, 0],
    [0, 1, 0, -1],
  ])('selection %i moved by %i over %i → %i', (index, delta, total, expected) => {
    expect(moveSelection(index, delta as 1 | -1, total)).toBe(expected);
  });

  it('routes a chosen row and copies availability', () => {
    expect(rowTarget({ kind: 'client', item: { id: 4, nom: 'A', has_credit: true } })).toBe('credits/debtors');
    expect(rowTarget({ kind: 'client', item: { id: 4, nom: 'A' } })).toBe('clients/index');
    expect(rowTarget({ kind: 'facture', item: { id: 9, numero: 'F', montant_total: 1, statut: 'paye' } })).toBe('clients/facture/9');
    const p = { id: 1, nom: 'Riz', stock_status: 'rupture' as const, stock_restant: 0 };
    const lines = availabilityText(p, { boutique_id: 2, nom: 'Démo', adresse: 'Plateau', telephone: '0700', quantite: 5 }).split('\n');
    expect(lines).toHaveLength(7);
    expect(lines.at(-1)).toBe('Prix : Non précisé');
    expect(availabilityText(p, { boutique_id: 2, nom: 'D', quantite: 1, prix_vente: 12500 }).split('\n').at(-1)).toBe('Prix : 12 500 F');
  });
});

describe('dialogs', () => {
  let modal: ModalService;
  beforeEach(() => {
    resetBrowser();
    setupCore();
    modal = TestBed.inject(ModalService);
  });

  it('settles each caller exactly once, a replaced or dropped dialog as dismissed', async () => {
    const first = modal.confirm({ message: 'Un' });
    expect(modal.current()).toMatchObject({ confirmText: 'Supprimer définitivement', isDanger: true, cancelText: 'Annuler' });
    const second = modal.confirm({ isDanger: false });
    expect(modal.current()?.confirmText).toBe('Confirmer');
    expect(await first).toBe(false);
    modal.resolve(true);
    expect(await second).toBe(true);
    const third = modal.confirm();
    modal.close();
    expect(await third).toBe(false);
    const alert = modal.alert({ title: 'Info' });
    expect(modal.current()).toMatchObject({ variant: 'status', type: 'info', buttonText: 'Compris' });
    expect(modal.current()?.id).toMatch(/^alert_\d+$/);
    modal.close();
    await expect(alert).resolves.toBeUndefined();
    expect(modal.current()).toBeNull();
  });

  it.each([
    ['confirm', 'xl', '28rem'],
    ['status', 'sm', '28rem'],
    ['form', 'xs', '20rem'],
    ['form', '2xl', '64rem'],
    ['form', 'full', '100%'],
    ['form', 'énorme', '42rem'],
  ])('%s dialog of size %s is %s wide', (variant, size, width) => expect(modalWidth(variant, size)).toBe(width));
});
