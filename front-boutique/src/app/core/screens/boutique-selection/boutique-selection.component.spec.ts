import { TestBed } from '@angular/core/testing';
import { Router } from '@angular/router';
import { goOffline, nextRequest, resetBrowser, session, settle, setupCore } from '../../../../testing/test-setup';
import { BoutiqueSelectionComponent } from './boutique-selection.component';

describe('shop selection', () => {
  let http: ReturnType<typeof setupCore>['http'];
  let navigations: string[];

  beforeEach(() => {
    resetBrowser();
    session({ access_token: 't', user_role: 'admin' });
    ({ http } = setupCore());
    navigations = [];
    vi.spyOn(TestBed.inject(Router), 'navigateByUrl').mockImplementation(async (url) => {
      navigations.push(String(url));
      return true;
    });
  });

  const shop = (id: number, nom: string) => ({ id, nom, couleur_principale: '#112233', nature: { id: 1, name: 'N', slug: 'default' } });

  it.each([
    ['an array of one', [shop(4, 'Seule')], ['/accueil'], '4'],
    ['a {data} list of two', { data: [shop(4, 'A'), shop(5, 'B')] }, [], null],
  ])('reads %s, caches it and picks a lone shop', async (_name, answer, nav, chosen) => {
    const fixture = TestBed.createComponent(BoutiqueSelectionComponent);
    fixture.detectChanges();
    (await nextRequest(http, (r) => r.url.endsWith('/boutiques'))).flush(answer);
    await settle();
    expect(navigations).toEqual(nav);
    expect(localStorage.getItem('boutique_id')).toBe(chosen);
    expect(JSON.parse(localStorage.getItem('vd_boutique_cache_4') ?? 'null')).toMatchObject({ nom: expect.any(String) });
    expect(JSON.parse(localStorage.getItem('vd_boutiques_list_cache') ?? '[]').length).toBeGreaterThan(0);
  });

  it('shows the cached list offline, and the empty notice without one', async () => {
    goOffline();
    session({ vd_boutiques_list_cache: JSON.stringify([shop(4, 'Gardée'), shop(6, 'Autre')]) });
    const fixture = TestBed.createComponent(BoutiqueSelectionComponent);
    fixture.detectChanges();
    await settle();
    fixture.detectChanges();
    const el = fixture.nativeElement as HTMLElement;
    expect([...el.querySelectorAll('.vd-shop-card__name')].map((n) => n.textContent)).toEqual(['Gardée', 'Autre']);
    expect(el.textContent).toContain('Adresse non spécifiée');
    http.expectNone(() => true);

    session({ vd_boutiques_list_cache: 'pas du json' });
    const empty = TestBed.createComponent(BoutiqueSelectionComponent);
    empty.detectChanges();
    await settle();
    empty.detectChanges();
    expect((empty.nativeElement as HTMLElement).textContent).toContain('Aucun établissement disponible');
  });
});
