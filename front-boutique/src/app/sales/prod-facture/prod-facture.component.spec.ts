import { TestBed } from '@angular/core/testing';
import { ActivatedRoute, convertToParamMap } from '@angular/router';
import { nextRequest, resetBrowser, session, settle, setupCore } from '../../../testing/test-setup';
import { ProdFactureComponent } from './prod-facture.component';

const INVOICE = {
  numeroFacture: 'FAC-2025-00007',
  produitAchat: [
    { nomProduit: 'Savon', quantite: 2, prixUnitaire: 600, montant: 1200, prixBase: 500, surplus: 200 },
    { nomProduit: 'Riz 5kg', quantite: 1, prixUnitaire: 4000, montant: 4000, prixBase: 4000, surplus: 0 },
  ],
  nomClient: null,
  dateFacture: '2025-12-31T18:30:00',
  montant_total: 4700,
  montant_remis: 500,
  surplus: 200,
  montant_avance: 0,
  montant_restant: 0,
  moyen_paiement: 'MOOV',
  montant_recu: 5000,
  monnaie_rendue: 300,
};

/** What the screen shows: the paper-only variants are hidden there. */
function onScreen(node: Element | null | undefined): string {
  if (!node) return '';
  const copy = node.cloneNode(true) as Element;
  copy.querySelectorAll('.fact-paper').forEach((n) => n.remove());
  return (copy.textContent ?? '').replace(/\s+/g, ' ').trim();
}

function open(id: string) {
  session({ access_token: 'tok', user_role: 'vendeur', boutique_id: '3' });
  const ctx = setupCore([{ provide: ActivatedRoute, useValue: { snapshot: { paramMap: convertToParamMap({ idVente: id }) } } }]);
  const fixture = TestBed.createComponent(ProdFactureComponent);
  fixture.detectChanges();
  return { ...ctx, fixture, el: fixture.nativeElement as HTMLElement };
}

describe('ProdFactureComponent', () => {
  beforeEach(() => resetBrowser());

  it('shows the number the server issued and totals that add up, and names the PDF after it', async () => {
    const { http, fixture, el } = open('42');
    (await nextRequest(http, (r) => r.url.endsWith('/facture/42'))).flush([INVOICE]);
    await settle(5);
    fixture.detectChanges();
    expect(el.querySelector('[data-testid=invoice-number]')?.textContent).toContain('N° : FAC-2025-00007');
    expect(el.textContent).toContain('CLIENT DE PASSAGE');
    expect(el.textContent).toContain('Moov Money');
    const rows = [...el.querySelectorAll('[data-testid=invoice-totals] > div')].map(
      (d) => `${onScreen(d.querySelector('dt'))} ${onScreen(d.querySelector('dd'))}`,
    );
    expect(rows).toEqual([
      'Sous-Total Brut : 5,000 FCFA',
      'Surplus / Majoration (+) : + 200 FCFA',
      'Remise Commerciale (-) : - 500 FCFA',
      'Montant Net Vente : 4,700 FCFA',
      'Net Encaissé (Comptant) 4,700 FCFA',
    ]);

    const saved: string[] = [];
    URL.createObjectURL = () => 'blob:facture';
    URL.revokeObjectURL = () => undefined;
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      saved.push(this.download);
    });
    const done = fixture.componentInstance.exportPDF();
    const pdf = await nextRequest(http, (r) => r.method === 'POST' && r.url.endsWith('/pdf/generate'));
    expect(pdf.request.body).toEqual({ type: 'facture', id: 42, boutique_id: 3 });
    pdf.flush(new Blob(['%PDF-1.7']));
    await done;
    expect(saved).toEqual(['Facture_FAC-2025-00007.pdf']);
  });

  it('switches to the receipt without reloading', async () => {
    const { http, fixture, el } = open('42');
    (await nextRequest(http, (r) => r.url.endsWith('/facture/42'))).flush([{ ...INVOICE, montant_restant: 1700, montant_avance: 3000, moyen_paiement: 'credit' }]);
    await settle(5);
    fixture.detectChanges();
    expect(el.textContent).toContain('EN CRÉDIT (SOLDE DÛ)');
    (el.querySelector('[data-testid=invoice-ticket]') as HTMLElement).click();
    fixture.detectChanges();
    http.expectNone((r) => r.url.includes('/facture/'));
    const receipt = onScreen(el.querySelector('[data-testid=invoice-receipt]'));
    expect(receipt).toContain('Ticket N° : FAC-2025-00007');
    expect(receipt).toContain('Client : Passage');
    expect(receipt).toContain('Solde Dû (Crédit) : 1,700 F');
    expect(el.querySelector('[data-testid=invoice-pdf]')).toBeNull();
  });

  it.each([
    [404, { message: 'Ce document est un pro-forma : aucune facture n\'a été émise.' }],
    [200, []],
  ])('says there is nothing to show when the server answers %i', async (status, body) => {
    const { http, fixture, el } = open('9');
    (await nextRequest(http, (r) => r.url.endsWith('/facture/9'))).flush(body, { status, statusText: 'x' });
    await settle(5);
    fixture.detectChanges();
    expect(el.querySelector('[data-testid=invoice-empty]')?.textContent).toContain('Aucune donnée de facture trouvée pour cette vente.');
    expect(el.querySelector('[data-testid=invoice-print]')).toBeNull();
  });
});
