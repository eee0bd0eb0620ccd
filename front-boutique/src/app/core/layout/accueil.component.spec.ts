import { TestBed } from '@angular/core/testing';
import { ToastRecorder, resetBrowser, session, settle, setupCore } from '../../../testing/test-setup';
import { DataService } from '../data/data.service';
import { AccueilComponent } from './accueil.component';

describe('layout', () => {
  let http: ReturnType<typeof setupCore>['http'];
  let toasts: ToastRecorder;

  beforeEach(() => {
    resetBrowser();
    session({ access_token: 't', user_role: 'admin', user_id: '1', boutique_id: '3' });
    ({ http, toasts } = setupCore([], [{ path: 'login', children: [] }]));
  });

  async function answer(rounds: number, shop: Record<string, unknown>): Promise<string[]> {
    const urls: string[] = [];
    for (let i = 0; i < rounds; i++) {
      await settle();
      for (const req of http.match(() => true)) {
        urls.push(req.request.url.replace(/^.*\/api/, ''));
        if (/\/boutiques\/3$/.test(req.request.url)) req.flush(shop);
        else if (/\/user\/1$/.test(req.request.url)) req.flush({ name: 'Awa', email: 'awa@x', permissions: { can_reappro: true } });
        else req.flush([]);
      }
    }
    return urls;
  }

  it('reads a nameless shop once, even when the answer has no name', async () => {
    const fixture = TestBed.createComponent(AccueilComponent);
    fixture.detectChanges();
    const urls = await answer(6, { id: 3, nature: { id: 1, name: 'Commerce Général', slug: 'default' } });
    expect(urls.filter((u) => u === '/boutiques/3').length).toBe(2); // the nature load and the name read
    expect(TestBed.inject(DataService).getCurrentBoutique()).toEqual({ id: '3', nom: null });
    fixture.detectChanges();
    expect((fixture.nativeElement as HTMLElement).textContent).toContain('Boutique active');
  });

  it('shows the shop name it read, the user, and clears everything on logout', async () => {
    const fixture = TestBed.createComponent(AccueilComponent);
    fixture.detectChanges();
    await answer(6, { id: 3, nom: 'Démo Centre', couleur_principale: '#112233', nature: { id: 2, name: 'Vêtements', slug: 'vetement' } });
    fixture.detectChanges();
    const el = fixture.nativeElement as HTMLElement;
    expect(el.textContent).toContain('Démo Centre');
    expect(el.querySelector('.vd-avatar')?.textContent).toBe('A');
    expect(localStorage.getItem('user_permissions')).toBe('{"can_reappro":true}');
    const links = [...el.querySelectorAll('[data-testid=side-menu] a')].map((a) => a.getAttribute('href'));
    expect(links).toEqual(expect.arrayContaining(['/accueil', '/vetement/clients/index', '/boutiques', '/annee']));
    (el.querySelector('[data-testid=profile-button]') as HTMLButtonElement).click();
    fixture.detectChanges();
    [...el.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Déconnexion')?.click();
    expect([localStorage.getItem('access_token'), localStorage.getItem('boutique_id'), localStorage.getItem('vd_boutique_accent')]).toEqual([null, null, null]);
    expect(toasts.calls.at(-1)).toMatchObject({ type: 'error', message: 'Vous êtes déconnecté.', title: 'Déconnexion' });
  });
});
