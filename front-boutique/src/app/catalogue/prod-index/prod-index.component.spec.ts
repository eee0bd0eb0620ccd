import { TestBed } from '@angular/core/testing';
import { resetBrowser, session, setupCore } from '../../../testing/test-setup';
import { ProdIndexComponent } from './prod-index.component';

describe('ProdIndexComponent', () => {
  beforeEach(() => resetBrowser());

  it.each([
    ['admin', true],
    ['Gestionnaire', true],
    ['admin1', false],
    ['vendeur', false],
    ['comptable', false],
  ])('tab bar for the role %s: %s', (role, shown) => {
    session({ access_token: 'tok', user_role: role, boutique_id: '1' });
    setupCore();
    const fixture = TestBed.createComponent(ProdIndexComponent);
    fixture.detectChanges();
    const tabs = (fixture.nativeElement as HTMLElement).querySelector('[data-testid=prod-tabs]');
    expect(tabs !== null).toBe(shown);
    if (tabs) expect([...tabs.querySelectorAll('a')].map((a) => a.textContent?.trim())).toEqual(['Catalogue', 'Ajouter', 'Catégories', 'Réappro']);
    fixture.destroy();
  });
});
