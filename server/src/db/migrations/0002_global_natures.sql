-- The business natures every account can choose from.
INSERT INTO natures (compte_id, name, slug, description, is_active, config, created_at, updated_at) VALUES
  (NULL, 'Commerce Général', 'default', 'Commerce de détail généraliste', 1, '{"units":["unité"],"unit_label":"Unités"}', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z'),
  (NULL, 'Vêtements & Tissus', 'vetement', 'Prêt-à-porter, tissus au mètre, tailles et couleurs', 1, '{"units":["pièce","mètre"],"unit_label":"Mètres"}', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z'),
  (NULL, 'Station-service', 'carburant', 'Carburants à la pompe, index des compteurs', 1, '{"units":["litre","baril"],"unit_label":"Litres"}', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z'),
  (NULL, 'Alimentation', 'alimentation', 'Épicerie, produits frais, dates de péremption', 1, '{"units":["unité","kg","L","pack","carton"],"unit_label":"Unités"}', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z'),
  (NULL, 'Quincaillerie', 'quincaillerie', 'Outillage et matériaux, vente au mètre et au kilo', 1, '{"units":["unité","mètre","kg"],"unit_label":"Unités"}', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z'),
  (NULL, 'Téléphonie', 'telephonie', 'Téléphones et appareils suivis par IMEI', 1, '{"units":["appareil"],"unit_label":"Appareils"}', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z'),
  (NULL, 'Librairie', 'librairie', 'Livres, fournitures scolaires et de bureau', 1, '{"units":["exemplaire"],"unit_label":"Exemplaires"}', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z'),
  (NULL, 'Accessoires', 'accessoire', 'Accessoires de mode et de téléphonie', 1, '{"units":["unité"],"unit_label":"Unités"}', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z');
