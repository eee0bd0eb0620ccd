-- Customers, sales and their lines, and the treasury flows (every money
-- movement in or out, the cash session being a sum over them).

CREATE TABLE clients (
  id {{PK}},
  boutique_id BIGINT NOT NULL REFERENCES boutiques(id),
  nom TEXT NOT NULL,
  nom_normalise TEXT NOT NULL,
  telephone TEXT,
  telephone_normalise TEXT,
  email TEXT,
  adresse TEXT,
  plafond_credit BIGINT CHECK (plafond_credit >= 0),
  nif TEXT,
  rccm TEXT,
  notes TEXT,
  deleted_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX clients_telephone ON clients (boutique_id, telephone_normalise);
CREATE INDEX clients_nom ON clients (boutique_id, nom_normalise);

CREATE TABLE ventes (
  id {{PK}},
  boutique_id BIGINT NOT NULL REFERENCES boutiques(id),
  utilisateur_id BIGINT NOT NULL REFERENCES utilisateurs(id),
  client_id BIGINT REFERENCES clients(id),
  client_nom TEXT NOT NULL,
  client_numero TEXT,
  adresse TEXT,
  variante TEXT NOT NULL CHECK (variante IN ('generique', 'carburant', 'vetement', 'telephonie')),
  statut TEXT NOT NULL CHECK (statut IN ('payee', 'credit', 'proforma', 'annulee')),
  type_paiement TEXT NOT NULL CHECK (type_paiement IN ('contant', 'credit', 'proforma')),
  moyen_paiement TEXT CHECK (moyen_paiement IN ('especes', 'wave', 'orange_money', 'moov_money', 'carte', 'credit')),
  date_vente TEXT NOT NULL,
  jour TEXT NOT NULL,
  exercice INTEGER NOT NULL,
  date_proforma TEXT,
  montant_brut BIGINT NOT NULL,
  remise BIGINT NOT NULL,
  surplus BIGINT NOT NULL,
  montant_total BIGINT NOT NULL CHECK (montant_total >= 0),
  montant_total_initial BIGINT NOT NULL,
  cout_achat BIGINT NOT NULL,
  montant_avance BIGINT NOT NULL DEFAULT 0,
  montant_restant BIGINT NOT NULL CHECK (montant_restant >= 0),
  montant_recu BIGINT NOT NULL DEFAULT 0,
  monnaie_rendue BIGINT NOT NULL DEFAULT 0,
  date_echeance TEXT,
  numero_facture TEXT,
  numero_bl TEXT,
  numero_proforma TEXT,
  offline_id TEXT,
  created_offline_at TEXT,
  anomalies TEXT NOT NULL DEFAULT '[]',
  plateforme TEXT,
  annulee_le TEXT,
  jour_annulation TEXT,
  annulee_par BIGINT REFERENCES utilisateurs(id),
  montant_annule BIGINT,
  converted_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX ventes_jour ON ventes (boutique_id, jour);
CREATE INDEX ventes_statut ON ventes (boutique_id, statut);
CREATE INDEX ventes_client ON ventes (client_id);
CREATE UNIQUE INDEX ventes_numero_facture ON ventes (boutique_id, numero_facture);
CREATE UNIQUE INDEX ventes_numero_proforma ON ventes (boutique_id, numero_proforma);
CREATE UNIQUE INDEX ventes_offline ON ventes (boutique_id, offline_id);

CREATE TABLE detail_ventes (
  id {{PK}},
  vente_id BIGINT NOT NULL REFERENCES ventes(id),
  position INTEGER NOT NULL,
  produit_id BIGINT NOT NULL REFERENCES produits(id),
  quantite_milli BIGINT NOT NULL,
  quantite_initiale_milli BIGINT NOT NULL,
  prix_base BIGINT,
  surplus_unitaire BIGINT NOT NULL DEFAULT 0,
  remise_unitaire BIGINT NOT NULL DEFAULT 0,
  prix_unitaire BIGINT NOT NULL,
  montant_total BIGINT NOT NULL,
  remise BIGINT NOT NULL,
  surplus BIGINT NOT NULL,
  montant_paye BIGINT NOT NULL,
  mode_tarif TEXT CHECK (mode_tarif IN ('detail', 'gros', 'libre')),
  prix_achat_unitaire BIGINT NOT NULL,
  cout_achat BIGINT NOT NULL,
  montant_paye_initial BIGINT NOT NULL,
  cout_achat_initial BIGINT NOT NULL,
  lot_milli BIGINT,
  prix_lot BIGINT,
  sale_mode TEXT,
  manual_unit TEXT,
  manual_qty_milli BIGINT,
  index_depart_milli BIGINT,
  index_fin_milli BIGINT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (vente_id, position)
);
CREATE INDEX detail_ventes_produit ON detail_ventes (produit_id);

CREATE TABLE flux_tresorerie (
  id {{PK}},
  boutique_id BIGINT NOT NULL REFERENCES boutiques(id),
  jour TEXT NOT NULL,
  created_at TEXT NOT NULL,
  canal TEXT NOT NULL CHECK (canal IN ('especes', 'wave', 'orange_money', 'moov_money', 'carte', 'mobile_money',
    'cheque', 'virement')),
  source TEXT NOT NULL CHECK (source IN ('vente', 'avance', 'versement', 'retour', 'annulation', 'depense')),
  source_id BIGINT NOT NULL,
  vente_id BIGINT REFERENCES ventes(id),
  montant BIGINT NOT NULL,
  utilisateur_id BIGINT REFERENCES utilisateurs(id)
);
CREATE INDEX flux_tresorerie_jour ON flux_tresorerie (boutique_id, jour);

CREATE TRIGGER flux_tresorerie_sans_modification BEFORE UPDATE ON flux_tresorerie
BEGIN
  SELECT RAISE(ABORT, 'flux_tresorerie is append-only');
END;
CREATE TRIGGER flux_tresorerie_sans_suppression BEFORE DELETE ON flux_tresorerie
BEGIN
  SELECT RAISE(ABORT, 'flux_tresorerie is append-only');
END;
