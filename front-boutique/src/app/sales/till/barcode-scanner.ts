/**
 * Barcode scanner detection. A scanner types like a very fast keyboard ending with Enter, so keys
 * are told apart by timing: a pause above 120 ms starts a new code; while a field has focus only
 * keys following the previous one by less than 60 ms are taken (a person typing in the field is
 * slower); Enter completes a code of at least 2 characters.
 *
 * The function keys and Escape are the screen's own shortcuts and never reach the buffer.
 */
import { Till } from './till';
import { TillMessage, TillProduct } from './till-types';

export const SCAN_RESET_GAP_MS = 120;
export const SCAN_FAST_KEY_GAP_MS = 60;
export const SCAN_MIN_LENGTH = 2;

export class BarcodeScanBuffer {
  private buffer = '';
  private lastKeyAt: number | null = null;

  /**
   * Feeds one key press (`KeyboardEvent.key`, a time in milliseconds, whether an input, text area
   * or list box has focus). Answers the code to look up when this key completes one, else null;
   * when it answers a code the screen suppresses the key's default action.
   */
  press(key: string, at: number, fieldHasFocus: boolean): string | null {
    const gap = this.lastKeyAt === null ? Infinity : at - this.lastKeyAt;
    this.lastKeyAt = at;
    if (gap > SCAN_RESET_GAP_MS && this.buffer !== '') this.buffer = '';

    if (key === 'Enter') {
      if (this.buffer.length < SCAN_MIN_LENGTH) return null;
      const code = this.buffer.trim();
      this.buffer = '';
      return code;
    }
    if (
      key.length === 1 &&
      (!fieldHasFocus || (gap < SCAN_FAST_KEY_GAP_MS && this.buffer !== ''))
    ) {
      this.buffer += key;
    }
    return null;
  }
}

/** Whether the focused element takes typed text, so plain typing must not feed the buffer. */
export function isTypingTarget(element: Element | null | undefined): boolean {
  const tag = element?.tagName?.toUpperCase();
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT';
}

/**
 * The first product, in list order, whose reference, barcode or name equals the code (letter case
 * ignored), or whose id written as text does.
 */
export function findScannedProduct<P extends TillProduct>(
  products: readonly P[],
  code: string,
): P | undefined {
  const wanted = code.toLowerCase();
  const same = (v: unknown) => v != null && String(v).toLowerCase() === wanted;
  return products.find(
    (p) => same(p.reference) || same(p.code_barre) || same(p.nom) || String(p.id) === code,
  );
}

export interface ScanResult {
  tone: 'success' | 'failure';
  message: TillMessage;
}

/**
 * Looks a scanned code up in the whole catalogue (not only the rows the search shows) and adds the
 * product. The success tone and "Scanné : …" are given only when a unit was really added; a
 * product found but refused for stock answers the refusal with the failure tone.
 */
export function addScannedProduct(
  till: Till,
  catalogue: readonly TillProduct[],
  code: string,
): ScanResult {
  const product = findScannedProduct(catalogue, code);
  if (!product) {
    return {
      tone: 'failure',
      message: {
        kind: 'warning',
        text: `Aucun article trouvé pour : "${code}"`,
        title: 'Article inconnu',
      },
    };
  }
  const before = till.lineOf(product)?.quantite ?? 0;
  const refusal = till.onStock(product);
  const after = till.lineOf(product)?.quantite ?? 0;
  if (after > before) {
    return {
      tone: 'success',
      message: { kind: 'success', text: `Scanné : ${product.nom}`, title: 'Code-barres' },
    };
  }
  return { tone: 'failure', message: refusal ?? { kind: 'warning', text: 'Stock insuffisant' } };
}
