-- Catalogue and stock: categories per shop, products per account, one stock
-- line per product and shop, and the append-only journal of stock movements
-- whose sums the stock lines always equal.

CREATE TABLE categories (
  id {{PK}},
  boutique_id BIGINT NOT NULL REFERENCES boutiques(id),
  nom TEXT NOT NULL,
  nom_normalise TEXT NOT NULL,
  description TEXT,
  est_defaut SMALLINT NOT NULL DEFAULT 0 CHECK (est_defaut IN (0, 1)),
  offline_id TEXT,
  deleted_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX categories_nom ON categories (boutique_id, nom_normalise) WHERE deleted_at IS NULL;
CREATE UNIQUE INDEX categories_offline ON categories (boutique_id, offline_id);

CREATE TABLE produits (
  id {{PK}},
  compte_id BIGINT NOT NULL REFERENCES comptes(id),
  boutique_origine_id BIGINT NOT NULL REFERENCES boutiques(id),
  categorie_id BIGINT NOT NULL REFERENCES categories(id),
  nom TEXT NOT NULL,
  nom_normalise TEXT NOT NULL,
  reference TEXT,
  code_barre TEXT,
  description TEXT,
  image_fichier TEXT,
  prix_achat BIGINT NOT NULL DEFAULT 0 CHECK (prix_achat >= 0),
  prix_vente BIGINT NOT NULL DEFAULT 0 CHECK (prix_vente >= 0),
  prix_detail BIGINT NOT NULL DEFAULT 0 CHECK (prix_detail >= 0),
  prix_master BIGINT NOT NULL DEFAULT 0 CHECK (prix_master >= 0),
  config TEXT NOT NULL DEFAULT '{}',
  date_achat TEXT,
  offline_id TEXT,
  created_by BIGINT REFERENCES utilisateurs(id),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX produits_nom ON produits (compte_id, nom_normalise);
CREATE UNIQUE INDEX produits_reference ON produits (compte_id, reference) WHERE reference IS NOT NULL AND reference <> '';
CREATE INDEX produits_code_barre ON produits (compte_id, code_barre);
CREATE UNIQUE INDEX produits_offline ON produits (boutique_origine_id, offline_id);

CREATE TABLE stock_lignes (
  id {{PK}},
  produit_id BIGINT NOT NULL REFERENCES produits(id),
  boutique_id BIGINT NOT NULL REFERENCES boutiques(id),
  quantite_milli BIGINT NOT NULL DEFAULT 0,
  valeur_stock BIGINT NOT NULL DEFAULT 0,
  prix_achat BIGINT NOT NULL DEFAULT 0,
  prix_vente BIGINT NOT NULL DEFAULT 0,
  date_reapprovisionnement TEXT,
  description TEXT,
  compteur_milli BIGINT,
  deleted_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (produit_id, boutique_id)
);
CREATE INDEX stock_lignes_boutique ON stock_lignes (boutique_id);

CREATE TABLE mouvements_stock (
  id {{PK}},
  boutique_id BIGINT NOT NULL REFERENCES boutiques(id),
  produit_id BIGINT NOT NULL REFERENCES produits(id),
  stock_ligne_id BIGINT NOT NULL REFERENCES stock_lignes(id),
  nature TEXT NOT NULL CHECK (nature IN ('creation', 'reappro', 'import', 'vente', 'retour', 'annulation',
    'ajustement', 'modification', 'restauration', 'transfert_sortie', 'transfert_entree')),
  quantite_milli BIGINT NOT NULL,
  valeur BIGINT NOT NULL,
  prix_achat_unitaire BIGINT NOT NULL,
  prix_vente_unitaire BIGINT NOT NULL DEFAULT 0,
  remise BIGINT NOT NULL DEFAULT 0,
  surplus BIGINT NOT NULL DEFAULT 0,
  vente_id BIGINT,
  detail_vente_id BIGINT,
  retour_id BIGINT,
  transfert_id BIGINT,
  motif TEXT,
  note TEXT,
  description TEXT NOT NULL,
  utilisateur_id BIGINT REFERENCES utilisateurs(id),
  jour TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX mouvements_stock_ligne ON mouvements_stock (stock_ligne_id, created_at);
CREATE INDEX mouvements_stock_jour ON mouvements_stock (boutique_id, jour);
CREATE INDEX mouvements_stock_vente ON mouvements_stock (vente_id);

CREATE TRIGGER mouvements_stock_sans_modification BEFORE UPDATE ON mouvements_stock
BEGIN
  SELECT RAISE(ABORT, 'mouvements_stock is append-only');
END;
CREATE TRIGGER mouvements_stock_sans_suppression BEFORE DELETE ON mouvements_stock
BEGIN
  SELECT RAISE(ABORT, 'mouvements_stock is append-only');
END;

-- Every shop has its default category "Général", created with the shop.
INSERT INTO categories (boutique_id, nom, nom_normalise, description, est_defaut, created_at, updated_at)
  SELECT id, 'Général', 'general', NULL, 1, created_at, created_at FROM boutiques;
CREATE TRIGGER boutiques_categorie_defaut AFTER INSERT ON boutiques
BEGIN
  INSERT INTO categories (boutique_id, nom, nom_normalise, description, est_defaut, created_at, updated_at)
    VALUES (NEW.id, 'Général', 'general', NULL, 1, NEW.created_at, NEW.created_at);
END;
