import { TestBed } from '@angular/core/testing';
import { Router } from '@angular/router';
import { ToastRecorder, nextRequest, resetBrowser, session, setupCore } from '../../../testing/test-setup';
import { AuthService } from './auth.service';

describe('AuthService rules', () => {
  let auth: AuthService;
  beforeEach(() => {
    resetBrowser();
    setupCore();
    auth = TestBed.inject(AuthService);
  });

  it.each([
    ['admin', ['vendeur'], true],
    ['Admin', ['gestionnaire'], true],
    ['admin1', ['vendeur'], true],
    ['vendeur', ['Vendeur', 'admin'], true],
    ['vendeur', ['gestionnaire'], false],
    ['super_admin', ['admin'], false],
    [null, ['vendeur'], false],
  ])('%s hasRole %j → %s', (role, roles, expected) => {
    session({ user_role: role });
    expect(auth.hasRole(roles)).toBe(expected);
  });

  it.each([
    ['admin', '{}', 'can_reappro', true],
    ['super_admin', '{"can_reappro":false}', 'can_reappro', true],
    ['admin1', '{}', 'can_reappro', false],
    ['admin1', '{"can_reappro":true}', 'can_reappro', true],
    ['comptable', '{}', 'can_view_ca', true],
    ['comptable', '{"can_view_ca":false}', 'can_view_ca', false],
    ['comptable', '{}', 'can_view_margins', false],
    ['vendeur', '{"can_view_ca":1}', 'can_view_ca', true],
    ['vendeur', '["can_view_ca"]', 'can_view_ca', false],
    ['vendeur', 'not json', 'can_reappro', false],
    ['COMPTABLE', null, 'can_view_ca', true],
  ])('%s with %s hasPermission %s → %s', (role, perms, name, expected) => {
    session({ user_role: role, user_permissions: perms });
    expect(auth.hasPermission(name)).toBe(expected);
  });

  it.each([
    [{ a: true }, '{"a":true}'],
    [[1, 2], '{}'],
    ['text', '{}'],
    [null, '{}'],
  ])('stores permissions %j as %s', (given, stored) => {
    auth.setPermissions(given);
    expect(localStorage.getItem('user_permissions')).toBe(stored);
  });
});

describe('login', () => {
  let auth: AuthService;
  let http: ReturnType<typeof setupCore>['http'];
  let toasts: ToastRecorder;
  let navigations: string[];

  beforeEach(() => {
    resetBrowser();
    ({ http, toasts } = setupCore());
    auth = TestBed.inject(AuthService);
    navigations = [];
    vi.spyOn(TestBed.inject(Router), 'navigateByUrl').mockImplementation(async (url) => {
      navigations.push(String(url));
      return true;
    });
  });

  it.each([
    [
      { access_token: 't', user: { id: 7, role: 'admin', permissions: { can_reappro: true } }, permissions: { can_view_ca: true }, boutique_id: 3 },
      { user_id: '7', user_role: 'admin', user_permissions: '{"can_view_ca":true}', boutique_id: '3' },
      '/admin/select-boutique',
    ],
    [
      { access_token: 't', user: { id: 8, role: 'vendeur', permissions: { can_reappro: true } } },
      { user_id: '8', user_role: 'vendeur', user_permissions: '{"can_reappro":true}', boutique_id: '' },
      '/',
    ],
    [
      { access_token: 't', user: { id: 9, role: 'Admin' }, boutique_id: null },
      { user_id: '9', user_role: 'Admin', user_permissions: '{}', boutique_id: '' },
      '/',
    ],
  ])('stores answer %# and opens the right screen', async (answer, stored, target) => {
    const done = auth.login({ email: 'a@b.c', password: 'x' });
    (await nextRequest(http, (r) => r.url.endsWith('/login'))).flush(answer);
    await done;
    expect(localStorage.getItem('access_token')).toBe('t');
    for (const [k, v] of Object.entries(stored)) expect(localStorage.getItem(k)).toBe(v);
    expect(navigations).toEqual([target]);
    expect(toasts.calls.at(-1)).toMatchObject({ type: 'success', message: 'Connexion réussie.', title: 'Bienvenue' });
  });

  it('keeps the error body of a refused login for the screen', async () => {
    const done = auth.login({ email: 'a@b.c', password: 'x' });
    const body = { error: 'Adresse e-mail ou mot de passe incorrect.', message: 'Identifiants refusés' };
    (await nextRequest(http, (r) => r.url.endsWith('/login'))).flush(body, { status: 401, statusText: 'x' });
    await done;
    expect(auth.lastLoginError()).toEqual(body);
    expect(localStorage.getItem('access_token')).toBeNull();
    expect(toasts.calls.at(-1)).toMatchObject({ type: 'error', message: 'Identifiants refusés', title: 'Erreur' });
  });
});
