import { HttpClient, HttpResponse } from '@angular/common/http';
import { TestRequest } from '@angular/common/http/testing';
import { TestBed } from '@angular/core/testing';
import { Router } from '@angular/router';
import { firstValueFrom } from 'rxjs';
import { ToastRecorder, resetBrowser, session, setupCore } from '../../../testing/test-setup';
import { Environment, LOCAL_API_URL, resolveApiUrl } from '../config/environment';
import { ApiError } from './api-error';
import { ErrorTexts, errorTextFor } from './error-text';
import { rewriteUrl, sessionHeaders } from './request.interceptor';
import { successMessage } from './response.interceptor';

type FlushBody = Parameters<TestRequest['flush']>[0];

const cloud: Environment = { production: true, standalone: false, apiUrl: 'https://api.shop.test/api', cloudHosts: ['eu.shop.test', 'af.shop.test'] };
const standalone: Environment = { ...cloud, standalone: true };

describe('address rewrite', () => {
  it.each([
    [standalone, 'https://api.shop.test/api/natures', `${LOCAL_API_URL}/natures`],
    [standalone, 'https://af.shop.test/api/boutiques/3', `${LOCAL_API_URL}/boutiques/3`],
    [standalone, 'produits', `${LOCAL_API_URL}/produits`],
    [standalone, '/produits', `${LOCAL_API_URL}/produits`],
    [standalone, 'assets/logo.svg', 'assets/logo.svg'],
    [standalone, 'https://elsewhere.test/api/x', 'https://elsewhere.test/api/x'],
    [cloud, 'produits', 'https://api.shop.test/api/produits'],
    [cloud, '/ventes', 'https://api.shop.test/api/ventes'],
    [cloud, 'https://api.shop.test/api/natures', 'https://api.shop.test/api/natures'],
    [cloud, 'assets/fonts/fonts.css', 'assets/fonts/fonts.css'],
  ])('%#: %s', (env, url, expected) => {
    expect(rewriteUrl(url, env)).toBe(expected);
  });

  it.each([
    ['https://cloud.test/api/', {}, 'https://cloud.test/api'],
    ['', { __VENDRA_INTERNALS__: {}, location: { protocol: 'app:', origin: 'app://localhost' } }, LOCAL_API_URL],
    ['', { location: { protocol: 'http:', origin: 'http://192.168.1.5:8080' } }, 'http://192.168.1.5:8080/api'],
    ['', { location: { protocol: 'file:', origin: 'null' } }, LOCAL_API_URL],
  ])('api base from %j and the page', (configured, win, expected) => {
    expect(resolveApiUrl(configured, win)).toBe(expected);
  });
});

describe('session headers', () => {
  beforeEach(() => resetBrowser());

  it.each([
    [{ access_token: 'tok', boutique_id: '4' }, {}, { Authorization: 'Bearer tok', 'X-Boutique-Id': '4' }],
    [{ access_token: null, boutique_id: '0' }, {}, { 'X-Boutique-Id': '0' }],
    [{ access_token: '', boutique_id: 'null' }, {}, {}],
    [{ access_token: null, boutique_id: 'undefined' }, {}, {}],
    [{ access_token: null, boutique_id: '' }, { __VENDRA_INTERNALS__: {} }, { 'X-Platform': 'desktop' }],
  ])('%j in the shell=%j', (stored, win, expected) => {
    session(stored);
    expect(sessionHeaders(win)).toEqual({ Accept: 'application/json', ...expected });
  });
});

describe('error texts', () => {
  const withErrors = { message: 'M', errors: { a: ['A', 'B'], b: ['C'] } };
  it.each([
    [0, null, ErrorTexts.unreachable],
    [400, { error: 'E', message: 'M' }, 'E'],
    [400, { message: 'M' }, ErrorTexts.badRequest],
    [401, {}, ErrorTexts.unauthorized],
    [403, { message: 'M' }, 'M'],
    [403, { error: 'E', message: 'M' }, 'E'],
    [403, null, ErrorTexts.forbidden],
    [404, { error: 'E' }, 'E'],
    [404, 'Not Found', ErrorTexts.notFound],
    [422, withErrors, 'M: A, B, C'],
    [422, { message: 'M' }, 'M'],
    [422, { errors: { x: ['X'] } }, `${ErrorTexts.validation}: X`],
    [500, { message: 'boom', error: 'boom' }, ErrorTexts.server],
    [409, { message: 'M' }, 'M'],
    [503, {}, ErrorTexts.unexpected],
  ])('status %i with %j', (status, body, expected) => {
    expect(errorTextFor(status, body)).toBe(expected);
  });

  it('names a request the browser could not build', () => {
    expect(errorTextFor(0, null, 'bad url')).toBe('Erreur: bad url');
  });
});

describe('success toast rule', () => {
  const res = (status: number, body: unknown) => new HttpResponse({ status, body });
  it.each([
    ['POST', '/ventes', res(201, { message: 'Créé' }), 'Créé'],
    ['PUT', '/ventes/1', res(200, { message: 'Ok' }), 'Ok'],
    ['GET', '/ventes', res(200, { message: 'Ok' }), null],
    ['POST', '/user/check-status', res(200, { message: 'Ok' }), null],
    ['POST', '/ventes', res(201, { id: 3 }), null],
    ['POST', '/ventes', res(201, { message: '  ' }), null],
    ['DELETE', '/ventes/1', res(204, null), null],
  ])('%s %s', (method, url, response, expected) => {
    expect(successMessage(method, url, response)).toBe(expected);
  });
});

describe('interceptors together', () => {
  let toasts: ToastRecorder;
  let http: ReturnType<typeof setupCore>['http'];
  let client: HttpClient;

  beforeEach(() => {
    resetBrowser();
    ({ http, toasts } = setupCore());
    client = TestBed.inject(HttpClient);
  });
  afterEach(() => http.verify());

  async function fail(status: number, body: FlushBody, responseType: 'json' | 'blob' = 'json'): Promise<ApiError> {
    const call = firstValueFrom(
      responseType === 'blob' ? client.post('produits', {}, { responseType: 'blob' }) : client.post('produits', {}),
    ).catch((e: unknown) => e);
    http.expectOne(() => true).flush(body, { status, statusText: 'x' });
    const err = await call;
    expect(err).toBeInstanceOf(ApiError);
    return err as ApiError;
  }

  it('stamps the session over the caller headers and sets no content type', () => {
    session({ access_token: 'tok', boutique_id: '2' });
    client.get('produits', { headers: { Authorization: 'Bearer stale', 'X-Boutique-Id': '9' } }).subscribe();
    const req = http.expectOne(() => true).request;
    expect(req.headers.get('Authorization')).toBe('Bearer tok');
    expect(req.headers.get('X-Boutique-Id')).toBe('2');
    expect(req.headers.has('Content-Type')).toBe(false);
    http.expectNone(() => true);
  });

  it('keeps status, body and text in the raised error, and toasts the text', async () => {
    const err = await fail(422, { message: 'Invalide', errors: { nom: ['Requis'] } });
    expect([err.status, err.message, err.body]).toEqual([422, 'Invalide: Requis', { message: 'Invalide', errors: { nom: ['Requis'] } }]);
    expect(toasts.calls.at(-1)).toMatchObject({ type: 'error', message: 'Invalide: Requis', title: 'Erreur' });
  });

  it('reads the backend text out of a binary error body', async () => {
    const body = new Blob([JSON.stringify({ error: 'Document introuvable' })], { type: 'application/json' });
    const err = await fail(404, body, 'blob');
    expect(err.message).toBe('Document introuvable');
    expect(err.body).toEqual({ error: 'Document introuvable' });
  });

  it('ends the session on 401 and only then', async () => {
    session({ access_token: 'tok' });
    const router = TestBed.inject(Router);
    const nav = vi.spyOn(router, 'navigateByUrl').mockResolvedValue(true);
    await fail(403, { error: 'Non' });
    expect(localStorage.getItem('access_token')).toBe('tok');
    await fail(401, { error: 'Session expirée' });
    expect(localStorage.getItem('access_token')).toBeNull();
    expect(nav).toHaveBeenCalledWith('/login');
  });

  it('reports an unreachable server with status 0', async () => {
    const call = firstValueFrom(client.get('produits')).catch((e: unknown) => e);
    http.expectOne(() => true).error(new ProgressEvent('error'), { status: 0 });
    const err = (await call) as ApiError;
    expect([err.status, err.message]).toEqual([0, ErrorTexts.unreachable]);
  });

  it('shows a write answer message as a success toast', async () => {
    const call = firstValueFrom(client.post('users/1/toggle', {}));
    http.expectOne(() => true).flush({ message: 'Compte utilisateur bloqué.' });
    await call;
    expect(toasts.calls).toEqual([expect.objectContaining({ type: 'success', message: 'Compte utilisateur bloqué.', title: 'Succès' })]);
  });

});
