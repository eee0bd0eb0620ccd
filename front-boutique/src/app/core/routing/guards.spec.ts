import { Component } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { Router } from '@angular/router';
import { RouterTestingHarness } from '@angular/router/testing';
import { ToastRecorder, resetBrowser, session, settle, setupCore } from '../../../testing/test-setup';
import { NatureLoaderService } from '../nature/nature-loader.service';
import { AuthService } from '../session/auth.service';
import { authGuard, natureGuard, permissionGuard, screenCheckGuard } from './guards';
import { screenVerdict } from './screen-access';

describe('screen checks', () => {
  beforeEach(() => {
    resetBrowser();
    setupCore();
  });

  it.each([
    ['vendeur', '{}', '/users/new', 'role'],
    ['vendeur', '{}', '/vetement/users/new', 'role'],
    ['vendeur', '{}', '/vetement/produits/list', 'allow'],
    ['vendeur', '{}', '/carburant/produits/create', 'role'],
    ['gestionnaire', '{}', '/carburant/produits/edit/4', 'allow'],
    ['comptable', '{}', '/comptabilite/compta-ca', 'allow'],
    ['vendeur', '{}', '/comptabilite/compta-ca', 'permission'],
    ['vendeur', '{"can_view_ca":true}', '/alimentation/comptabilite/compta-ca', 'allow'],
    ['gestionnaire', '{}', '/produits/reappro', 'permission'],
    ['gestionnaire', '{}', '/quincaillerie/reappro', 'permission'],
    ['admin1', '{}', '/produits/reappro', 'permission'],
    ['admin1', '{}', '/annee', 'allow'],
    ['comptable', '{}', '/vetement/historique', 'allow'],
    ['vendeur', '{}', '/expenses/list', 'role'],
    ['vendeur', '{}', '/credits/detail/3', 'allow'],
    ['vendeur', '{}', '/clients/facture/12?print=1', 'allow'],
    ['comptable', '{}', '/clients/facture/12', 'role'],
    ['super_admin', '{}', '/accueil', 'role'],
    ['vendeur', '{}', '/gestion-pompes', 'allow'],
  ])('%s %s opens %s → %s', (role, perms, url, verdict) => {
    session({ user_role: role, user_permissions: perms });
    expect(screenVerdict(url, TestBed.inject(AuthService))).toBe(verdict);
  });
});

@Component({ template: 'écran' })
class Screen {}

describe('guards on a route table', () => {
  let toasts: ToastRecorder;
  let http: ReturnType<typeof setupCore>['http'];

  function configure(): void {
    ({ toasts, http } = setupCore([], [
      { path: 'login', component: Screen },
      { path: 'accueil', component: Screen },
      { path: 'admin/select-boutique', component: Screen, canActivate: [authGuard], data: { roles: ['admin', 'admin1'] } },
      { path: 'admin/natures', component: Screen, canActivate: [authGuard, permissionGuard], data: { roles: ['admin'] } },
      {
        path: '',
        canActivate: [authGuard, permissionGuard, natureGuard],
        canActivateChild: [screenCheckGuard],
        children: [{ path: '', component: Screen }, { path: 'users/new', component: Screen }, { path: 'produits/reappro', component: Screen }],
      },
    ]));
  }

  beforeEach(() => resetBrowser());

  async function open(url: string): Promise<string> {
    const harness = await RouterTestingHarness.create();
    const router = TestBed.inject(Router);
    const nav = harness.navigateByUrl(url).catch(() => null);
    // Answer the status and shop reads the guards make.
    for (let i = 0; i < 3; i++) {
      await settle();
      for (const req of http.match((r) => r.url.endsWith('/user/check-status'))) if (!req.cancelled) req.flush(statusAnswer);
      for (const req of http.match((r) => /\/boutiques\/\d+$/.test(r.url))) if (!req.cancelled) shopAnswer(req);
    }
    await nav;
    return router.url;
  }

  let statusAnswer: Record<string, unknown>;
  let shopAnswer: (req: ReturnType<typeof http.match>[number]) => void;

  beforeEach(() => {
    statusAnswer = { is_active: true, boutique_active: true };
    shopAnswer = (req) => req.flush({ id: 3, nom: 'Station', nature: { id: 2, name: 'Carburant', slug: 'carburant' } });
  });

  it.each([
    ['no session', {}, '/', '/login', 'Accès refusé : Session expirée ou compte invalide.'],
    ['admin1 without shop', { access_token: 't', user_role: 'admin1', boutique_id: 'null' }, '/', '/admin/select-boutique', null],
    ['vendeur without shop', { access_token: 't', user_role: 'vendeur', boutique_id: '' }, '/admin/select-boutique', '/', 'Accès refusé : Rôle insuffisant.'],
    ['gestionnaire at natures', { access_token: 't', user_role: 'gestionnaire', boutique_id: '3' }, '/admin/natures', '/', 'Accès refusé : Rôle insuffisant.'],
    ['vendeur opens users/new', { access_token: 't', user_role: 'vendeur', boutique_id: '3' }, '/users/new', '/', 'Accès refusé : Rôle insuffisant.'],
    ['vendeur opens reappro', { access_token: 't', user_role: 'vendeur', boutique_id: '3' }, '/produits/reappro', '/accueil', "Accès refusé : Vous n'avez pas l'autorisation pour cette fonctionnalité."],
    ['seller enters the shell', { access_token: 't', user_role: 'vendeur', boutique_id: '3' }, '/', '/', null],
  ])('%s', async (_name, stored, url, landed, toast) => {
    session(stored);
    configure();
    expect(await open(url)).toBe(landed);
    if (toast) expect(toasts.messages('error')).toContain(toast);
    else expect(toasts.messages('error')).toEqual([]);
  });

  it.each([
    [{ is_active: false, boutique_active: true }, 'Compte Désactivé', "Votre compte a été désactivé. Veuillez contacter l'administrateur."],
    [{ is_active: true, boutique_active: false }, 'Boutique Bloquée', "Votre boutique a été bloquée. Veuillez contacter l'administrateur."],
  ])('status %j logs out', async (answer, title, text) => {
    session({ access_token: 't', user_role: 'vendeur', boutique_id: '3' });
    configure();
    statusAnswer = answer;
    await open('/');
    expect(localStorage.getItem('access_token')).toBeNull();
    expect(toasts.calls).toContainEqual(expect.objectContaining({ type: 'error', message: text, title }));
  });

  it('stores fresh permissions and admits when the status check fails', async () => {
    session({ access_token: 't', user_role: 'vendeur', boutique_id: '3' });
    configure();
    statusAnswer = { is_active: true, boutique_active: true, permissions: { can_reappro: true } };
    expect(await open('/')).toBe('/');
    expect(TestBed.inject(AuthService).canReappro()).toBe(true);
  });

  it('enters the shell offline without asking the server', async () => {
    resetBrowser(false);
    session({ access_token: 't', user_role: 'vendeur', boutique_id: '3' });
    configure();
    expect(await open('/')).toBe('/');
    http.expectNone((r) => r.url.endsWith('/user/check-status'));
    expect(TestBed.inject(NatureLoaderService).getCurrentNature()?.slug).toBe('default');
  });

  it('sends a 401 during the nature load back to the login screen', async () => {
    session({ access_token: 't', user_role: 'vendeur', boutique_id: '3' });
    configure();
    shopAnswer = (req) => req.flush({ error: 'Session expirée' }, { status: 401, statusText: 'x' });
    const landed = await open('/');
    expect(landed).toBe('/login');
  });

});
