// Demo catalogue: a living shop for `make run` (categories, a few hundred
// products with stock), written with the same movements as real creations.
#include <array>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/stock.h"
#include "util/text.h"
#include "util/time.h"

namespace vendra::catalogue {

namespace {

// One demo category: its name, the base article names sold in it and the lowest purchase price of
// its articles.
struct Family {
  const char* categorie;
  std::vector<const char*> articles;
  int64_t prix_min;  // francs
};

// The families for a shop nature slug. Every branch answers at least one family with at least one
// article, and any slug not listed falls back to the general-store families.
std::vector<Family> families_of(const std::string& slug) {
  if (slug == "vetement")
    return {{"Homme", {"Chemise", "Pantalon", "Polo", "Veste", "Jean", "Costume"}, 5000},
            {"Femme", {"Robe", "Jupe", "Chemisier", "Ensemble", "Tunique", "Boubou"}, 6000},
            {"Pagnes", {"Pagne wax", "Pagne Vlisco", "Pagne kita", "Bazin riche", "Pagne Uniwax"}, 4000},
            {"Chaussures", {"Sandales", "Baskets", "Mocassins", "Escarpins", "Babouches"}, 7000}};
  if (slug == "carburant")
    return {{"Carburants", {"Super sans plomb", "Gasoil", "Pétrole lampant"}, 700},
            {"Lubrifiants", {"Huile moteur 5W30", "Huile moteur 15W40", "Liquide de frein", "Liquide de refroidissement"}, 3000},
            {"Boutique", {"Eau minérale", "Boisson gazeuse", "Biscuits", "Lave-glace"}, 300}};
  if (slug == "alimentation")
    return {{"Épicerie", {"Riz parfumé", "Huile végétale", "Sucre en poudre", "Farine de blé", "Pâtes", "Sel iodé"}, 500},
            {"Boissons", {"Eau minérale", "Jus de fruits", "Soda", "Lait concentré", "Café soluble"}, 300},
            {"Frais", {"Yaourt", "Beurre", "Fromage", "Œufs (plateau)", "Poulet entier"}, 800},
            {"Hygiène", {"Savon", "Dentifrice", "Lessive", "Papier toilette", "Javel"}, 400}};
  if (slug == "quincaillerie")
    return {{"Outillage", {"Marteau", "Tournevis", "Pince", "Scie", "Clé à molette", "Perceuse"}, 1500},
            {"Plomberie", {"Tuyau PVC", "Robinet", "Coude PVC", "Colle PVC", "Vanne"}, 800},
            {"Électricité", {"Câble 2,5 mm²", "Ampoule LED", "Interrupteur", "Prise murale", "Disjoncteur"}, 600},
            {"Matériaux", {"Ciment 50 kg", "Fer à béton", "Pointes", "Peinture à eau", "Contreplaqué"}, 2000}};
  if (slug == "telephonie")
    return {{"Smartphones", {"Samsung Galaxy A15", "Tecno Spark 20", "Infinix Hot 40", "iPhone 13", "Itel A70"}, 45000},
            {"Téléphones simples", {"Nokia 105", "Itel it2163", "Tecno T301"}, 8000},
            {"Accessoires", {"Chargeur rapide", "Écouteurs", "Coque", "Verre trempé", "Câble USB-C"}, 1000}};
  if (slug == "librairie")
    return {{"Livres", {"Roman", "Dictionnaire", "Manuel scolaire", "Bande dessinée", "Atlas"}, 2500},
            {"Fournitures", {"Cahier 200 pages", "Stylo bille", "Crayon", "Règle", "Gomme", "Classeur"}, 150},
            {"Bureau", {"Ramette A4", "Agrafeuse", "Enveloppes", "Calculatrice", "Surligneur"}, 500}};
  if (slug == "accessoire")
    return {{"Mode", {"Sac à main", "Ceinture", "Montre", "Lunettes de soleil", "Portefeuille"}, 3000},
            {"Bijoux", {"Collier", "Bracelet", "Boucles d'oreilles", "Bague"}, 1500},
            {"Téléphonie", {"Coque", "Support voiture", "Batterie externe", "Écouteurs"}, 1000}};
  return {{"Alimentation", {"Riz", "Huile", "Sucre", "Lait", "Café", "Thé"}, 400},
          {"Boissons", {"Eau minérale", "Jus", "Soda", "Bière sans alcool"}, 300},
          {"Hygiène", {"Savon", "Shampoing", "Dentifrice", "Lessive", "Déodorant"}, 500},
          {"Électronique", {"Piles", "Lampe torche", "Rallonge", "Ampoule", "Radio"}, 1000},
          {"Maison", {"Seau", "Balai", "Assiette", "Verre", "Marmite"}, 700}};
}

}  // namespace

int seed_demo_catalogue(db::Conn& c, int64_t compte_id, int64_t boutique_id, const std::string& nature_slug, int count) {
  // Any stock line in the shop, trashed or not, counts as already seeded, so a second call answers
  // 0 and writes nothing.
  if (c.scalar("SELECT COUNT(*) FROM stock_lignes WHERE boutique_id = ?", {boutique_id}) > 0) return 0;
  const std::string now = util::now_iso();
  // The business day is taken as the first ten characters of the ISO timestamp, its date part.
  const std::string today = now.substr(0, 10);
  const std::array<const char*, 6> variants = {"", " Premium", " Éco", " Grand modèle", " Petit modèle", " Lot de 3"};
  auto families = families_of(nature_slug);
  std::vector<int64_t> categories;
  // A live category with the same folded name is reused, otherwise one is created. Either way
  // categories[i] belongs to families[i], which the product loop relies on.
  for (const auto& fam : families) {
    auto existing = c.one("SELECT id FROM categories WHERE boutique_id = ? AND nom_normalise = ? AND deleted_at IS NULL",
                          {boutique_id, util::fold(fam.categorie)});
    categories.push_back(existing ? existing->i("id")
                                  : c.insert("INSERT INTO categories (boutique_id, nom, nom_normalise, description, "
                                             "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?) RETURNING id",
                                             {boutique_id, fam.categorie, util::fold(fam.categorie),
                                              std::string("Rayon ") + fam.categorie, now, now}));
  }
  int made = 0;
  // The loop runs until count products exist, so a count of 0 or less makes none. k walks the
  // families round-robin, then the articles, then the variants, then numbered series.
  for (int k = 0; made < count; ++k) {
    // Example with the alimentation families (4 of them): k = 25 gives f = 1 (Boissons, 5
    // articles), round = 6, a = 1 ("Jus de fruits"), v = 1 (" Premium"), series = 0, so the name
    // is "Jus de fruits Premium".
    const size_t f = static_cast<size_t>(k) % families.size();
    const auto& fam = families[f];
    const size_t round = static_cast<size_t>(k) / families.size();
    const size_t a = round % fam.articles.size();
    const size_t v = (round / fam.articles.size()) % variants.size();
    const size_t series = round / (fam.articles.size() * variants.size());
    std::string nom = std::string(fam.articles[a]) + variants[v];
    // Once every article and variant pair of a family has been used, names get " n°2", " n°3" and
    // so on, which keeps them distinct.
    if (series > 0) nom += " n°" + std::to_string(series + 1);
    // Example: prix_min 500 and k = 1 give (37 % 20) = 17, so 500 + 17 × (125 + 25) = 3050.
    const int64_t achat = fam.prix_min + static_cast<int64_t>((k * 37) % 20) * (fam.prix_min / 4 + 25);
    // Both prices are rounded up to a multiple of 25. With achat 3050, vente is 3965 → 3975 and
    // master is 3507 → 3525.
    const int64_t vente = (achat * 13 / 10 + 24) / 25 * 25;
    const int64_t master = (achat * 115 / 100 + 24) / 25 * 25;
    // Quantities are in whole units here: k = 0, 11, 22… get 3, and every other k gets 10 to 69.
    const int64_t q = (k % 11 == 0) ? 3 : 10 + (k * 7) % 60;  // a few low stocks
    char ref[32];
    // The reference reads "DEMO-", the shop id, then k + 1 padded to four digits; the barcode is
    // "200", then the shop id modulo 10000 padded to four digits, then k + 1 padded to six.
    std::snprintf(ref, sizeof ref, "DEMO-%lld-%04d", static_cast<long long>(boutique_id), k + 1);
    char barcode[32];
    std::snprintf(barcode, sizeof barcode, "200%04lld%06d", static_cast<long long>(boutique_id % 10000), k + 1);
    int64_t id = c.insert(
        "INSERT INTO produits (compte_id, boutique_origine_id, categorie_id, nom, nom_normalise, reference, code_barre, "
        "description, prix_achat, prix_vente, prix_detail, prix_master, config, date_achat, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '{}', ?, ?, ?) RETURNING id",
        {compte_id, boutique_id, categories[f], nom, util::fold(nom), std::string(ref), std::string(barcode),
         std::string("Article de démonstration : ") + nom, achat, vente, vente, master, today, now, now});
    // The line starts empty and the creation movement fills it, so its quantity and value equal
    // the sum of its movements, as for a real creation.
    int64_t line = c.insert(
        "INSERT INTO stock_lignes (produit_id, boutique_id, quantite_milli, valeur_stock, prix_achat, prix_vente, "
        "date_reapprovisionnement, created_at, updated_at) VALUES (?, ?, 0, 0, ?, ?, ?, ?, ?) RETURNING id",
        {id, boutique_id, achat, vente, today, now, now});
    // Field order is id, produit_id, boutique_id, quantity, value, purchase price, sale price.
    StockLine l{line, id, boutique_id, 0, 0, achat, vente};
    Movement m;
    m.nature = "creation";
    // Units become thousandths, and the value is units times unit cost: q = 3 with achat 3050
    // gives 3000 and 9150.
    m.quantite_milli = q * 1000;
    m.valeur = q * achat;
    m.prix_achat_unitaire = achat;
    // An explicit cost makes apply_movement keep achat instead of recomputing it from value over
    // quantity.
    m.new_prix_achat = achat;
    m.description = "Création du produit";
    m.jour = today;
    apply_movement(c, l, m, now);
    ++made;
  }
  return made;
}

}  // namespace vendra::catalogue
