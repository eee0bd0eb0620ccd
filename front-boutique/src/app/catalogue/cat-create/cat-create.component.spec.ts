import { Component } from '@angular/core';
import { TestBed } from '@angular/core/testing';
import { nextRequest, resetBrowser, session, settle, setupCore } from '../../../testing/test-setup';
import { ModalService } from '../../core/shared/modal/modal.service';
import { CatCreateComponent, categoryCountLabel } from './cat-create.component';

@Component({ template: '' })
class Blank {}

const LIST = [
  { id: 2, nom: 'Boissons', description: null, boutique_id: 1, created_at: 'c', updated_at: 'u', deleted_at: null },
  { id: 1, nom: 'Général', description: 'Par défaut', boutique_id: 1, created_at: 'c', updated_at: 'u', deleted_at: null },
];

async function open() {
  session({ access_token: 'tok', user_role: 'gestionnaire', boutique_id: '1' });
  const ctx = setupCore([], [{ path: 'produits/categories', component: Blank }]);
  const fixture = TestBed.createComponent(CatCreateComponent);
  fixture.detectChanges();
  (await nextRequest(ctx.http, (r) => r.method === 'GET' && r.url.endsWith('/categories'))).flush(LIST);
  await settle(10);
  fixture.detectChanges();
  return { ...ctx, fixture, screen: fixture.componentInstance, el: fixture.nativeElement as HTMLElement };
}

/** Awaits an action while answering the list reloads it triggers. */
async function answeringReloads(http: Awaited<ReturnType<typeof open>>['http'], action: Promise<unknown>, list: unknown[]) {
  let finished = false;
  void action.finally(() => (finished = true));
  while (!finished) {
    http.match((r) => r.method === 'GET' && r.url.endsWith('/categories')).forEach((r) => r.flush(list));
    await settle(1);
  }
  await action;
}

describe('CatCreateComponent', () => {
  beforeEach(() => resetBrowser());

  it.each([
    [0, ' 0 Catégorie '],
    [1, ' 1 Catégorie '],
    [2, ' 2 Catégories '],
  ])('badge for %i', (n, label) => expect(categoryCountLabel(n)).toBe(label));

  it('lists, and creates with exactly the seven keys and the offline id', async () => {
    const { http, screen, el } = await open();
    const rows = [...el.querySelectorAll('[data-testid=cat-table] tbody tr')];
    expect(rows.map((r) => [...r.querySelectorAll('td')].map((c) => c.textContent?.replace(/\s+/g, ' ').trim()))).toEqual([
      ['#2', 'Boissons', '-', 'ModifierSupprimer'],
      ['#1', 'Général', 'Par défaut', 'ModifierSupprimer'],
    ]);
    screen.form.setValue({ nom: 'Épicerie', description: '' });
    const done = screen.submit();
    const req = await nextRequest(http, (r) => r.method === 'POST');
    expect(req.request.body).toEqual({
      id: null, nom: 'Épicerie', description: '', created_at: '', updated_at: '', boutique_id: '', deleted_at: '',
      offline_id: expect.stringMatching(/^off_cat_\d+_[a-z0-9]{5}$/),
    });
    req.flush({ id: 3 });
    await answeringReloads(http, done, LIST);
    expect(screen.form.getRawValue()).toEqual({ nom: '', description: '' });
  });

  it('deleting another category keeps the card editing its own', async () => {
    const { http, screen } = await open();
    const editing = screen.edit(LIST[0]);
    (await nextRequest(http, (r) => r.url.endsWith('/categories/2'))).flush(LIST[0]);
    await answeringReloads(http, editing, LIST);

    const removing = screen.remove(LIST[1], 1);
    await settle(2);
    TestBed.inject(ModalService).resolve(true);
    (await nextRequest(http, (r) => r.method === 'DELETE' && r.url.endsWith('/categories/1'))).flush({});
    await answeringReloads(http, removing, [LIST[0]]);

    screen.form.controls.nom.setValue('Boissons fraîches');
    const saving = screen.submit();
    const put = await nextRequest(http, (r) => r.method === 'PUT');
    expect(put.request.url).toMatch(/\/categories\/2$/);
    expect(put.request.body).toMatchObject({ id: 2, nom: 'Boissons fraîches', boutique_id: 1 });
    put.flush({});
    await answeringReloads(http, saving, [LIST[0]]);
    http.expectNone((r) => r.method === 'POST');
  });
});
