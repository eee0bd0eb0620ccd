const LABELS: Readonly<Record<string, string>> = {
  especes: 'Espèces',
  contant: 'Comptant / Espèces',
  wave: 'Wave Mobile Money',
  om: 'Orange Money',
  orange_money: 'Orange Money',
  moov: 'Moov Money',
  moov_money: 'Moov Money',
  momo: 'Moov Money',
  mtn_momo: 'Moov Money',
  carte: 'Carte Bancaire',
  card: 'Carte Bancaire',
  cheque: 'Chèque',
  credit: 'Crédit (À terme)',
};

/** Label of a payment-mode code, letter case ignored; an unknown code is shown in capitals. */
export function getPaymentLabel(code: string | null | undefined): string {
  const raw = (code ?? '').trim();
  if (raw === '') return 'Espèces';
  return Object.hasOwn(LABELS, raw.toLowerCase()) ? LABELS[raw.toLowerCase()] : raw.toUpperCase();
}
