#include <gtest/gtest.h>

#include <cairo.h>

#include <array>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <unistd.h>
#include <vector>

#include "documents/format.h"
#include "documents/invoice.h"
#include "documents/layout.h"

namespace vendra::documents {
namespace {

const std::string S = "\u202F";  // thousands separator

// What a reader of the PDF text sees of a formatted figure (see PdfFile::text).
std::string plain(std::string s) {
  for (std::size_t at; (at = s.find(S)) != std::string::npos;) s.replace(at, S.size(), " ");
  return s;
}

// ---- formatting ------------------------------------------------------------

TEST(Format, Amounts) {
  struct Case {
    std::int64_t v;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {0, "0"},
           {5, "5"},
           {999, "999"},
           {1000, "1" + S + "000"},
           {12500, "12" + S + "500"},
           {1234567, "1" + S + "234" + S + "567"},
           {-1500, "-1" + S + "500"},
           {-999, "-999"},
           {INT64_MAX, "9" + S + "223" + S + "372" + S + "036" + S + "854" + S + "775" + S + "807"},
           {INT64_MIN, "-9" + S + "223" + S + "372" + S + "036" + S + "854" + S + "775" + S + "808"},
       })
    EXPECT_EQ(format_amount(c.v), c.want) << c.v;
  EXPECT_EQ(format_money(12500), "12" + S + "500 FCFA");
  EXPECT_EQ(format_money(0, "F"), "0 F");
}

TEST(Format, QuantitiesInThousandths) {
  struct Case {
    std::int64_t milli;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {3000, "3"},
           {60500, "60,5"},
           {2250, "2,25"},
           {1, "0,001"},
           {0, "0"},
           {1250000, "1" + S + "250"},
           {-500, "-0,5"},
       })
    EXPECT_EQ(format_quantity(c.milli), c.want) << c.milli;
}

TEST(Format, Dates) {
  struct Case {
    DateTime when;
    std::string date, date_time;
  };
  for (const Case& c : std::vector<Case>{
           {{2026, 3, 5, 9, 7}, "05/03/2026", "05/03/2026 09:07"},
           {{2026, 12, 31, 23, 59}, "31/12/2026", "31/12/2026 23:59"},
           {{2027, 1, 1, 0, 0}, "01/01/2027", "01/01/2027 00:00"},
       }) {
    EXPECT_EQ(format_date(c.when), c.date);
    EXPECT_EQ(format_date_time(c.when), c.date_time);
  }
}

TEST(Format, PaymentLabels) {
  struct Case {
    std::optional<std::string_view> code;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {std::nullopt, "Espèces"},
           {"", "Espèces"},
           {"especes", "Espèces"},
           {"contant", "Comptant / Espèces"},
           {"wave", "Wave Mobile Money"},
           {"om", "Orange Money"},
           {"Orange_Money", "Orange Money"},
           {"MOOV", "Moov Money"},
           {"moov_money", "Moov Money"},
           {"momo", "Moov Money"},
           {"mtn_momo", "Moov Money"},
           {"carte", "Carte Bancaire"},
           {"CARD", "Carte Bancaire"},
           {"cheque", "Chèque"},
           {"Credit", "Crédit (À terme)"},
           {"bon", "BON"},
           {"virement", "VIREMENT"},
           {"chèque", "CHÈQUE"},  // not a code: capitals, accents included
       })
    EXPECT_EQ(payment_label(c.code), c.want) << (c.code ? *c.code : "<absent>");
}

TEST(Layout, Colours) {
  const Rgb fb{0.1, 0.2, 0.3};
  struct Case {
    std::string text;
    Rgb want;
  };
  for (const Case& c : std::vector<Case>{
           {"#ff0000", {1, 0, 0}},
           {"#6B3AFD", {0x6b / 255.0, 0x3a / 255.0, 0xfd / 255.0}},
           {"#0f0", {0, 1, 0}},
           {"ff0000", fb},
           {"#ff00", fb},
           {"#gg0000", fb},
           {"", fb},
           {"red", fb},
       }) {
    const Rgb got = parse_colour(c.text, fb);
    EXPECT_NEAR(got.r, c.want.r, 1e-9) << c.text;
    EXPECT_NEAR(got.g, c.want.g, 1e-9) << c.text;
    EXPECT_NEAR(got.b, c.want.b, 1e-9) << c.text;
  }
}

// ---- rendered invoices -------------------------------------------------------

bool have_tool(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Writes the PDF to a temporary file and runs a poppler tool on it.
class PdfFile {
 public:
  explicit PdfFile(const std::string& bytes) {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("vendra_doc_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".pdf");
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~PdfFile() { std::filesystem::remove(path_); }

  std::string run(const std::string& tool_and_args, const std::string& after = "") const {
    const std::string cmd = tool_and_args + " '" + path_.string() + "'" + after + " 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
      std::array<char, 4096> buf;
      std::size_t n;
      while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
      ::pclose(p);
    }
    return out;
  }
  std::string text(int page = 0) const {
    // Output to stdout ("-" after the file name); poppler writes the grouping
    // space as a plain space, so it is compared as one.
    std::string text = run(page > 0 ? "pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page)
                                    : "pdftotext -layout",
                           " -");
    return text;
  }
  int pages() const {
    const std::string info = run("pdfinfo");
    const auto at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
  }

 private:
  std::filesystem::path path_;
};

#define REQUIRE_POPPLER()                                                              \
  if (!have_tool("pdftotext") || !have_tool("pdfinfo")) GTEST_SKIP() << "poppler-utils absent"

InvoiceDocument sample_invoice(int lines) {
  InvoiceDocument inv;
  inv.shop.name = "Boutique Awa";
  inv.shop.description = "Électronique & Accessoires";
  inv.shop.address = "Rue 12, Plateau, Abidjan";
  inv.shop.telephone = "+225 07 00 00 00";
  inv.shop.nif = "CI-1234567";
  inv.shop.rccm = "CI-ABJ-2026-B-42";
  inv.number = "FAC-2026-00042";
  inv.date = {2026, 3, 5, 14, 7};
  inv.customer = {"Kouassi Jean", "0700000001", "Cocody"};
  inv.payment = {"especes", 0, 0};
  inv.cashier = "Mariam";
  std::int64_t net = 0;
  for (int i = 1; i <= lines; ++i) {
    const std::int64_t price = 1000 + 250 * i;
    inv.lines.push_back({"Article " + std::to_string(i), 2000, price, 2 * price, price, 0});
    net += 2 * price;
  }
  inv.totals.net = net;
  inv.payment.received = net + 500;
  inv.payment.change = 500;
  return inv;
}

TEST(Invoice, IsAPdfHoldingNumberAndNetAmount) {
  const InvoiceDocument inv = sample_invoice(3);
  const std::string pdf = render_invoice_pdf(inv);
  ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
  ASSERT_NE(pdf.find("%%EOF", pdf.size() - 8), std::string::npos);

  REQUIRE_POPPLER();
  PdfFile file(pdf);
  EXPECT_EQ(file.pages(), 1);
  const std::string text = file.text();
  for (const std::string& want :
       {std::string("FACTURE COMMERCIALE ORIGINALE"), std::string("Numéro : FAC-2026-00042"),
        std::string("Date : 05/03/2026 14:07"), std::string("Statut : PAYÉ / SOLDÉ"), format_money(inv.totals.net),
        std::string("Kouassi Jean"), std::string("Contact : 0700000001"), std::string("Adresse : Cocody"),
        std::string("Moyen de paiement :"), std::string("Espèces"), std::string("Monnaie rendue :"),
        std::string("Caissier(e) :"), std::string("Tél : +225 07 00 00 00 | Zone UEMOA (FCFA)"),
        std::string("NIF : CI-1234567"), std::string("RCCM : CI-ABJ-2026-B-42"),
        std::string("Désignation de l'article"), std::string("Prix Unit."), std::string("Total (FCFA)"),
        std::string("Conditions & Garantie :"), std::string("Pour la Boutique (Cachet & Signature)"),
        std::string("Pour le Client (Bon pour accord & Réception)"),
        std::string("DOCUMENT OFFICIEL VENDRA CLOUD • ÉDITÉ LE 05/03/2026"), std::string("Page 1/1")})
    EXPECT_NE(text.find(plain(want)), std::string::npos) << want << "\n--- text ---\n" << text;
}

TEST(Invoice, ManyLinesFlowOntoFurtherPagesWithHeadingRepeated) {
  REQUIRE_POPPLER();
  const InvoiceDocument inv = sample_invoice(120);
  PdfFile file(render_invoice_pdf(inv));
  const int pages = file.pages();
  ASSERT_GT(pages, 1);
  const std::string all = file.text();
  for (const InvoiceLine& l : inv.lines)
    EXPECT_NE(all.find(l.name + " "), std::string::npos) << l.name;
  for (int p = 1; p <= pages; ++p) {
    const std::string page = file.text(p);
    EXPECT_NE(page.find("Désignation de l'article"), std::string::npos) << "page " << p;
    EXPECT_NE(page.find("Page " + std::to_string(p) + "/" + std::to_string(pages)), std::string::npos) << p;
  }
  EXPECT_NE(file.text(pages).find(plain(format_money(inv.totals.net))), std::string::npos);
}

// Whatever the number of lines, the totals and signatures stay on the page of
// the last line (a page never ends on totals without the lines they add up).
TEST(Invoice, TotalsStayWithTheLastLine) {
  REQUIRE_POPPLER();
  for (int n = 20; n <= 56; n += 3) {
    const InvoiceDocument inv = sample_invoice(n);
    PdfFile file(render_invoice_pdf(inv));
    const int pages = file.pages();
    const std::string last = file.text(pages);
    EXPECT_NE(last.find("Article " + std::to_string(n) + " "), std::string::npos) << n << " lines";
    EXPECT_NE(last.find("Montant Net Vente :"), std::string::npos) << n << " lines";
    EXPECT_NE(last.find("Pour le Client"), std::string::npos) << n << " lines";
  }
}

TEST(Invoice, TotalsRowsFollowThePaymentState) {
  REQUIRE_POPPLER();
  struct Case {
    const char* what;
    InvoiceTotals totals;
    std::string mode;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases{
      {"paid in cash",
       {10000, 0, 0, 0, 0},
       "especes",
       {"Statut : PAYÉ / SOLDÉ", "Net Encaissé (Comptant)", "Sous-Total Brut :", "10" + S + "000 FCFA"},
       {"Reste à Payer", "Total Déjà Réglé", "Remise Commerciale", "Avance Initiale", "Surplus"}},
      {"credit 10000 with 4000 advance",
       {10000, 0, 0, 4000, 6000},
       "credit",
       {"Statut : EN CRÉDIT (SOLDE DÛ)", "Reste à Payer (Solde Dû)", "6" + S + "000 FCFA",
        "Avance Initiale Payée (-) :", "- 4" + S + "000 FCFA", "Total Déjà Réglé :", "Crédit (À terme)"},
       {"Net Encaissé", "PAYÉ / SOLDÉ"}},
      {"discount 500 on a net of 9500",
       {9500, 500, 0, 0, 0},
       "wave",
       {"Sous-Total Brut :", "10" + S + "000 FCFA", "Remise Commerciale (-) :", "- 500 FCFA", "9" + S + "500 FCFA",
        "Wave Mobile Money"},
       {"Reste à Payer"}},
      // The gross holds the surcharge: shown apart, the rows still add up
      // (9 000 + 1 000 - 500 = 9 500).
      {"surcharge 1000 and discount 500",
       {9500, 500, 1000, 0, 0},
       "MOOV",
       {"Sous-Total Brut :", "9" + S + "000 FCFA", "Surplus / Majoration (+) :", "+ 1" + S + "000 FCFA",
        "- 500 FCFA", "Moov Money"},
       {"10" + S + "000 FCFA"}},
  };
  for (const Case& c : cases) {
    InvoiceDocument inv = sample_invoice(1);
    inv.totals = c.totals;
    inv.payment = {c.mode, 0, 0};
    const std::string text = PdfFile(render_invoice_pdf(inv)).text();
    for (const std::string& s : c.present) EXPECT_NE(text.find(plain(s)), std::string::npos) << c.what << ": " << s;
    for (const std::string& s : c.absent) EXPECT_EQ(text.find(plain(s)), std::string::npos) << c.what << ": " << s;
  }
}

TEST(Invoice, EmptySettingsUseTheShopDefaults) {
  REQUIRE_POPPLER();
  InvoiceDocument inv;
  inv.number = "FAC-2026-00001";
  inv.lines.push_back({"Pain", 1000, 300, 300, 300, 0});
  inv.totals.net = 300;
  const std::string text = PdfFile(render_invoice_pdf(inv)).text();
  for (const char* want : {"Ma Boutique", "Gestion Commerciale & Comptabilité", "Tél : ----- | Zone UEMOA (FCFA)",
                           "CLIENT DE PASSAGE", "Contact : Non spécifié", "Caissier", "Espèces",
                           "Merci de votre visite !"})
    EXPECT_NE(text.find(want), std::string::npos) << want;
  for (const char* absent : {"NIF :", "RCCM :", "Adresse :", "Montant reçu :", "Monnaie rendue :"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

// Stored data is not always clean; the invoice must still come out, complete.
TEST(Invoice, ToleratesBadInputs) {
  REQUIRE_POPPLER();
  // A real PNG logo, made with cairo.
  std::string png;
  {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 20);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.4, 0.2, 0.9);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png_stream(
        s,
        [](void* c, const unsigned char* d, unsigned int n) {
          static_cast<std::string*>(c)->append(reinterpret_cast<const char*>(d), n);
          return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(s);
  }
  ASSERT_TRUE(Image::from_png(png));
  // A PNG header declaring 60000 x 60000 pixels: refused before decoding.
  std::string huge = png.substr(0, 33);
  huge[16] = 0, huge[17] = 0, huge[18] = '\xea', huge[19] = '\x60';
  huge[20] = 0, huge[21] = 0, huge[22] = '\xea', huge[23] = '\x60';
  EXPECT_FALSE(Image::from_png(huge));
  EXPECT_FALSE(Image::from_png("not a picture"));

  for (const std::string& logo : {png, huge, std::string("not a picture")}) {
    InvoiceDocument inv = sample_invoice(2);
    inv.shop.logo_png = logo;
    inv.shop.colour_primary = "javascript:alert(1)";
    inv.lines[0].name = "Caf\xe9 <b>moulu</b> & co";  // Latin-1 byte, markup characters
    const std::string text = PdfFile(render_invoice_pdf(inv)).text();
    EXPECT_NE(text.find("FAC-2026-00042"), std::string::npos);
    EXPECT_NE(text.find("<b>moulu</b> & co"), std::string::npos);
    EXPECT_NE(text.find("Article 2"), std::string::npos);
  }

  // One line taller than a page: printed once, no endless page breaks.
  InvoiceDocument inv = sample_invoice(2);
  for (int i = 0; i < 3000; ++i) inv.lines[0].name += " mot" + std::to_string(i);
  PdfFile file(render_invoice_pdf(inv));
  EXPECT_LE(file.pages(), 3);
  EXPECT_NE(file.text().find("Montant Net Vente :"), std::string::npos);
  EXPECT_NE(file.text(1).find("Page 1/"), std::string::npos);  // each page keeps its footer
}

TEST(Invoice, NotesOfTheSaleLife) {
  REQUIRE_POPPLER();
  InvoiceDocument inv = sample_invoice(1);
  inv.cancelled_on = DateTime{2026, 3, 6, 8, 30};
  inv.corrected_on = DateTime{2026, 3, 7, 10, 0};
  inv.entered_offline = true;
  const std::string text = PdfFile(render_invoice_pdf(inv)).text();
  for (const char* want : {"ANNULÉE le 06/03/2026 08:30", "Facture rectifiée le 07/03/2026 10:00",
                           "Vente saisie hors-ligne"})
    EXPECT_NE(text.find(want), std::string::npos) << want;
}

// Request threads render at the same time.
TEST(Invoice, RendersFromSeveralThreadsAtOnce) {
  std::vector<std::future<std::string>> jobs;
  for (int i = 0; i < 4; ++i)
    jobs.push_back(std::async(std::launch::async, [i] { return render_invoice_pdf(sample_invoice(30 + i)); }));
  for (auto& j : jobs) {
    const std::string pdf = j.get();
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_NE(pdf.find("%%EOF", pdf.size() - 8), std::string::npos);
  }
}

}  // namespace
}  // namespace vendra::documents
