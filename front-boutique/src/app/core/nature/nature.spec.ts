import { TestBed } from '@angular/core/testing';
import { firstValueFrom } from 'rxjs';
import { goOffline, nextRequest, resetBrowser, session, settle, setupCore } from '../../../testing/test-setup';
import { NatureLoaderService } from './nature-loader.service';
import { natureLink, parseHex, shade, themeVariables } from './nature-theme';
import { splitUnits } from './nature.service';

describe('colours', () => {
  it.each([
    ['#6b3afd', -15, '#5b31d7'],
    ['#6b3afd', 35, '#9f7ffe'],
    ['#6B3AFD', 0, '#6b3afd'],
    ['abc', 0, '#aabbcc'],
    ['#000000', 50, '#808080'],
    ['rebeccapurple', -10, 'rebeccapurple'],
  ])('shade %s by %i → %s', (color, p, expected) => expect(shade(color, p)).toBe(expected));

  it('derives the style variables of an accent and a secondary', () => {
    const vars = themeVariables('#6b3afd', '#ef4444');
    expect(vars).toMatchObject({
      '--vd-accent': '#6b3afd', '--vd-accent-hover': '#5b31d7', '--vd-primary-400': '#9f7ffe',
      '--vd-accent-soft': 'rgba(107, 58, 253, 0.12)', '--vd-primary-300': 'rgba(107, 58, 253, 0.4)',
      '--vd-secondary': '#ef4444', '--vd-secondary-soft': 'rgba(239, 68, 68, 0.12)',
    });
    expect(Object.keys(themeVariables('pas une couleur'))).toEqual([]);
    expect(parseHex('#12')).toBeNull();
  });
});

describe('nature link rule', () => {
  it.each([
    ['produits/list', 'vetement', '/vetement/produits/list'],
    ['/vetement/produits/list', 'vetement', '/vetement/produits/list'],
    ['/produits/list', 'default', '/produits/list'],
    ['produits/list', null, '/produits/list'],
    ['vetementerie', 'vetement', '/vetement/vetementerie'],
  ])('%s in %s → %s', (path, slug, expected) => expect(natureLink(path, slug)).toBe(expected));

  it('splits typed units', () => expect(splitUnits('pièce, mètre ,')).toEqual(['pièce', 'mètre']));
});

describe('NatureLoaderService', () => {
  let loader: NatureLoaderService;
  let http: ReturnType<typeof setupCore>['http'];
  const carburant = { id: 3, name: 'Carburant', slug: 'carburant', config: { units: ['litre'], unit_label: 'Litres' } };

  beforeEach(() => {
    resetBrowser();
    session({ access_token: 't', boutique_id: '3', boutique_nom: 'Station' });
    ({ http } = setupCore());
    loader = TestBed.inject(NatureLoaderService);
  });

  it('serves every caller of one shop with one request, then from memory, and paints the shop', async () => {
    const a = firstValueFrom(loader.isNatureObservable('carburant'));
    const b = firstValueFrom(loader.loadNature(3));
    const req = await nextRequest(http, (r) => r.url.endsWith('/boutiques/3'));
    req.flush({ id: 3, nom: 'Station', couleur_principale: '', couleur_secondaire: null, nature: carburant });
    expect(await a).toBe(true);
    expect((await b).slug).toBe('carburant');
    expect(await firstValueFrom(loader.loadNature('3'))).toBe(await b);
    http.expectNone(() => true);
    expect(localStorage.getItem('vd_boutique_accent')).toBe('#6b3afd');
    expect(localStorage.getItem('vd_boutique_secondary')).toBe('#ef4444');
    expect(document.documentElement.style.getPropertyValue('--vd-accent')).toBe('#6b3afd');
    expect(JSON.parse(localStorage.getItem('vd_boutique_cache_3') ?? '{}')).toMatchObject({ nom: 'Station', nature: { slug: 'carburant' } });
    expect(loader.getUnitLabel()).toBe('Litres');
    loader.resetNature();
    expect([loader.getCurrentNature(), localStorage.getItem('vd_boutique_accent')]).toEqual([null, null]);
    expect(document.documentElement.style.getPropertyValue('--vd-accent')).toBe('');
    expect(loader.getUnitLabel()).toBe('Unité');
  });

  it.each([
    ['offline with a cached record', true, true, 'carburant', 'Station'],
    ['offline without cache', true, false, 'default', 'Station'],
    ['failing read with a cached record', false, true, 'carburant', 'Station'],
  ])('%s', async (_name, offline, cached, slug, nom) => {
    if (cached) session({ vd_boutique_cache_3: JSON.stringify({ id: 3, nom: 'Station', nature: carburant }) });
    if (offline) goOffline();
    const load = firstValueFrom(loader.loadNature(3));
    if (!offline) (await nextRequest(http, () => true)).flush({}, { status: 500, statusText: 'x' });
    expect((await load).slug).toBe(slug);
    expect(loader.getCurrentBoutique()?.nom).toBe(nom);
  });

  it('answers the route question without a shop for the default set only', async () => {
    session({ boutique_id: 'null' });
    expect(await firstValueFrom(loader.isNatureObservable('default'))).toBe(true);
    expect(await firstValueFrom(loader.isNatureObservable('vetement'))).toBe(false);
    await settle();
    http.expectNone(() => true);
  });
});
