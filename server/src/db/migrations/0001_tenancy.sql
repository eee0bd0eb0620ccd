-- Accounts, shops, users, sessions, natures and the bookkeeping tables every
-- later domain leans on. {{PK}} is the engine's identity primary key.

CREATE TABLE comptes (
  id {{PK}},
  nom TEXT NOT NULL,
  indicatif_telephone TEXT NOT NULL DEFAULT '225',
  is_active SMALLINT NOT NULL DEFAULT 1 CHECK (is_active IN (0, 1)),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE natures (
  id {{PK}},
  compte_id BIGINT REFERENCES comptes(id),
  name TEXT NOT NULL,
  slug TEXT NOT NULL,
  description TEXT,
  is_active SMALLINT NOT NULL DEFAULT 1 CHECK (is_active IN (0, 1)),
  config TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE UNIQUE INDEX natures_slug_global ON natures (slug) WHERE compte_id IS NULL;
CREATE UNIQUE INDEX natures_slug_compte ON natures (compte_id, slug) WHERE compte_id IS NOT NULL;

CREATE TABLE boutiques (
  id {{PK}},
  compte_id BIGINT NOT NULL REFERENCES comptes(id),
  nature_id BIGINT NOT NULL REFERENCES natures(id),
  nom TEXT NOT NULL,
  adresse TEXT,
  telephone TEXT,
  email TEXT,
  nif TEXT,
  rccm TEXT,
  description TEXT,
  logo_fichier TEXT,
  description_facture TEXT,
  description_bordereau TEXT,
  description_recu TEXT,
  footer_facture TEXT,
  footer_bordereau TEXT,
  footer_recu TEXT,
  couleur_principale TEXT DEFAULT '#6b3afd',
  couleur_secondaire TEXT DEFAULT '#10b981',
  devise TEXT NOT NULL DEFAULT 'FCFA',
  format_facture TEXT NOT NULL DEFAULT 'A4' CHECK (format_facture IN ('80mm', 'A4', 'A5')),
  fuseau_horaire TEXT NOT NULL DEFAULT 'Africa/Abidjan',
  delai_credit_jours INTEGER NOT NULL DEFAULT 30,
  est_siege SMALLINT NOT NULL DEFAULT 0 CHECK (est_siege IN (0, 1)),
  is_active SMALLINT NOT NULL DEFAULT 1 CHECK (is_active IN (0, 1)),
  archived_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX boutiques_compte ON boutiques (compte_id);
CREATE UNIQUE INDEX boutiques_siege ON boutiques (compte_id) WHERE est_siege = 1;

CREATE TABLE utilisateurs (
  id {{PK}},
  compte_id BIGINT REFERENCES comptes(id),
  boutique_id BIGINT REFERENCES boutiques(id),
  name TEXT NOT NULL,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('super_admin', 'admin', 'admin1', 'gestionnaire', 'vendeur', 'comptable')),
  telephone TEXT,
  is_active SMALLINT NOT NULL DEFAULT 1 CHECK (is_active IN (0, 1)),
  perm_reappro SMALLINT CHECK (perm_reappro IN (0, 1)),
  perm_change_prices SMALLINT CHECK (perm_change_prices IN (0, 1)),
  perm_view_ca SMALLINT CHECK (perm_view_ca IN (0, 1)),
  perm_view_margins SMALLINT CHECK (perm_view_margins IN (0, 1)),
  last_login_at TEXT,
  deleted_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX utilisateurs_compte ON utilisateurs (compte_id);
CREATE INDEX utilisateurs_boutique ON utilisateurs (boutique_id);

CREATE TABLE jetons (
  id {{PK}},
  utilisateur_id BIGINT NOT NULL REFERENCES utilisateurs(id),
  token_hash TEXT NOT NULL UNIQUE,
  plateforme TEXT,
  ip TEXT,
  created_at TEXT NOT NULL,
  last_used_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  revoked_at TEXT
);
CREATE INDEX jetons_utilisateur ON jetons (utilisateur_id);

CREATE TABLE connexions_echouees (
  id {{PK}},
  email TEXT NOT NULL,
  ip TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX connexions_echouees_email ON connexions_echouees (email, created_at);

CREATE TABLE compteurs (
  boutique_id BIGINT NOT NULL REFERENCES boutiques(id),
  type TEXT NOT NULL,
  annee INTEGER NOT NULL,
  valeur BIGINT NOT NULL,
  PRIMARY KEY (boutique_id, type, annee)
);

CREATE TABLE audit (
  id {{PK}},
  compte_id BIGINT,
  boutique_id BIGINT,
  utilisateur_id BIGINT,
  action TEXT NOT NULL,
  cible TEXT,
  cible_id BIGINT,
  details TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX audit_compte ON audit (compte_id, created_at);

CREATE TABLE sauvegardes (
  id {{PK}},
  compte_id BIGINT NOT NULL REFERENCES comptes(id),
  utilisateur_id BIGINT,
  tables INTEGER,
  lignes BIGINT,
  octets BIGINT,
  created_at TEXT NOT NULL
);
