/** What the article sheet shows of a product's movements and nature attributes. */
import { toAmount } from '../product-rules';
import { Mouvement } from '../produit.model';

const TYPE_LABELS: Readonly<Record<string, string>> = {
  ajout: 'Réapprovisionnement',
  vente: 'Vente',
  retour: 'Retour',
};

/** Movement kinds that take stock out; the server may send the quantity unsigned. */
const OUTGOING = new Set(['vente', 'retrait', 'perte', 'transfert_sortie', 'sortie']);

export interface MovementRow {
  date: string | null;
  type: string;
  quantite: string;
  operateur: string;
  commentaire: string;
}

export function movementRow(m: Mouvement): MovementRow {
  const type = (m.type ?? '').trim();
  const q = Math.abs(toAmount(m.quantite));
  const outgoing = OUTGOING.has(type.toLowerCase()) || toAmount(m.quantite) < 0;
  return {
    date: m.created_at ?? m.date ?? null,
    type: TYPE_LABELS[type.toLowerCase()] ?? type,
    quantite: `${outgoing ? '-' : '+'}${q}`,
    operateur: m.user?.name?.trim() ? m.user.name : 'Système',
    commentaire: m.description?.trim() ? m.description : '-',
  };
}

export interface NatureBlock {
  title: string;
  rows: { label: string; value: string }[];
}

const str = (v: unknown) => (v == null ? '' : String(v));

/** "dd/mm/yyyy" of a day text, else the text itself. */
function dayMonthYear(v: unknown): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(str(v));
  return m ? `${m[3]}/${m[2]}/${m[1]}` : str(v);
}

export function natureBlock(slug: string | null | undefined, config: Record<string, unknown> | null | undefined): NatureBlock | null {
  if (!config || typeof config !== 'object') return null;
  switch (slug) {
    case 'telephonie':
      return {
        title: 'Spécifications Téléphonie',
        rows: [
          { label: 'Marque:', value: str(config['marque']) },
          { label: 'Modèle:', value: str(config['modele']) },
          { label: 'IMEI:', value: str(config['imei']) },
          { label: 'RAM/Stockage:', value: `${str(config['ram'])}/${str(config['stockage'])}` },
        ],
      };
    case 'alimentation':
      return {
        title: 'Traçabilité Alimentaire',
        rows: [
          { label: 'DLC:', value: dayMonthYear(config['date_expiration']) },
          { label: 'Lot:', value: str(config['num_lot']) },
          { label: 'T°:', value: str(config['temperature_stockage']) },
        ],
      };
    case 'vetement': {
      const tailles = Array.isArray(config['tailles']) ? (config['tailles'] as unknown[]).map(str).join(', ') : str(config['tailles']);
      return {
        title: 'Détails Mode',
        rows: [
          { label: 'Matière:', value: str(config['matiere']) },
          { label: 'Prix/Lot:', value: `${str(config['unite_mesure'])}m` },
          { label: 'Tailles:', value: tailles },
        ],
      };
    }
    case 'librairie':
      return {
        title: 'Infos Librairie',
        rows: [
          { label: 'Auteur:', value: str(config['auteur']) },
          { label: 'ISBN:', value: str(config['isbn']) },
          { label: 'Éditeur:', value: str(config['editeur']) },
        ],
      };
    default:
      return null;
  }
}
