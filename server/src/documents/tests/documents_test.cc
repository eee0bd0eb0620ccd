/*
 * Tests the formatting helpers (amounts grouped with a narrow no-break space, quantities in
 * thousandths, dates, payment labels, colours) and then renders whole invoices to PDF and inspects
 * the result with poppler's command-line tools. PdfFile writes the bytes to a temporary file and
 * reads back the text, page count, page size and image encodings through popen. The tests that use
 * it skip when pdftotext or pdfinfo is absent. sample_invoice gives a fixed shop, customer and n
 * lines; each test changes the paper, totals, payment, logo or notes, then searches the extracted
 * text. Expected figures pass through plain() first.
 */
#include <gtest/gtest.h>

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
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
  // Every separator is replaced, since the search restarts from the front each time and the
  // inserted space is not itself a separator. For example "1", S, "000" becomes "1 000".
  for (std::size_t at; (at = s.find(S)) != std::string::npos;) s.replace(at, S.size(), " ");
  return s;
}

// ---- formatting ------------------------------------------------------------

TEST(Format, Amounts) {
  struct Case {
    std::int64_t v;
    std::string want;
  };
  // Covers the 999/1000 group boundary, negatives (the sign sits before the first group) and both
  // int64 limits. The magnitude of INT64_MIN, 9223372036854775808, is one more than INT64_MAX, so
  // that case checks it is formatted without negating into overflow.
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
  // The currency follows a plain space: "FCFA" by default, or whatever the second argument gives.
  EXPECT_EQ(format_money(12500), "12" + S + "500 FCFA");
  EXPECT_EQ(format_money(0, "F"), "0 F");
}

TEST(Format, QuantitiesInThousandths) {
  struct Case {
    std::int64_t milli;
    std::string want;
  };
  // Values are in thousandths. The decimal comma drops trailing zeros (60500 → "60,5", 3000 →
  // "3"), and the integer part is grouped like an amount (1250000 → "1 250").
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
  // Day and month are zero-padded, the order is day/month/year, and the time uses 24 hours.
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
  // Codes match regardless of case and through aliases ("om", "Orange_Money", "momo"). An absent
  // or empty code reads as cash. An unrecognised code is printed upper-cased, as with "bon" →
  // "BON".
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
  // Only '#' followed by six or three hex digits is accepted, and the short form doubles each
  // digit (#0f0 → green). Every other text gives back the fallback `fb` unchanged.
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
    // The components are doubles derived by dividing by 255, so they are compared within a
    // tolerance rather than exactly.
    const Rgb got = parse_colour(c.text, fb);
    EXPECT_NEAR(got.r, c.want.r, 1e-9) << c.text;
    EXPECT_NEAR(got.g, c.want.g, 1e-9) << c.text;
    EXPECT_NEAR(got.b, c.want.b, 1e-9) << c.text;
  }
}

// ---- rendered invoices -------------------------------------------------------

bool have_tool(const char* name) {
  // `command -v` exits with 0 only when the name resolves. Its output is discarded, so only the
  // exit status counts.
  const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Writes the PDF to a temporary file and runs a poppler tool on it.
class PdfFile {
 public:
  // The name combines the process id with a per-process counter, so test processes running side by
  // side and several files in one test do not collide.
  explicit PdfFile(const std::string& bytes) {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("vendra_doc_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".pdf");
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before any tool reads it.
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~PdfFile() { std::filesystem::remove(path_); }

  // The path is single-quoted inside the shell command and `after` goes right after it. stderr is
  // dropped, and all of stdout is collected in 4 KiB reads. If popen fails the result is empty,
  // and the tool's exit status is never checked.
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
  // Page 0 means the whole document; any other page is selected with -f and -l. -layout keeps the
  // physical layout, so a label and its value stay on one line.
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
    // stoi skips the spaces after "Pages:". The result is -1 when that field is missing, for
    // example when pdfinfo could not read the file.
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
  }
  // Width and height of the first page in points ("Page size: 595.276 x 841.89 pts").
  std::pair<double, double> page_size() const {
    std::istringstream in(run("pdfinfo"));
    std::string line, x;
    while (std::getline(in, line))
      if (line.rfind("Page size:", 0) == 0) {
        double w = 0, h = 0;
        // After the 10-character prefix, the width, the "x" token and the height are read in turn,
        // and the trailing "pts" is left unread. If no such line appears, {0, 0} is returned.
        std::istringstream(line.substr(10)) >> w >> x >> h;
        return {w, h};
      }
    return {0, 0};
  }
  // The encoding of every picture drawn ("jpeg" for a JPEG embedded as is,
  // "image" for decoded pixels), from the listing of pdfimages.
  std::vector<std::string> image_encodings() const {
    std::istringstream in(run("pdfimages -list"));
    std::vector<std::string> out;
    std::string line;
    // Two heading lines, then "page num type width height color comp bpc enc …".
    for (int row = 0; std::getline(in, line); ++row) {
      std::istringstream cols(line);
      std::vector<std::string> c{std::istream_iterator<std::string>(cols), std::istream_iterator<std::string>()};
      // Index 8 is the ninth column, "enc". Rows 0 and 1 are headings, and shorter lines are
      // ignored.
      if (row >= 2 && c.size() > 8) out.push_back(c[8]);
    }
    return out;
  }

 private:
  std::filesystem::path path_;
};

// This expands to a bare if statement whose GTEST_SKIP returns from the test, so it belongs at the
// top level of a test body.
#define REQUIRE_POPPLER()                                                              \
  if (!have_tool("pdftotext") || !have_tool("pdfinfo")) GTEST_SKIP() << "poppler-utils absent"

// Paints a 40 × 20 surface in one colour and encodes it as PNG. The callback appends each chunk to
// the string passed as its closure.
std::string png_logo() {
  std::string png;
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
  return png;
}

// Encodes a 40 × 20 single-colour RGB pixbuf as a JPEG at quality 90. The bytes are copied into
// the string before the GLib buffer is freed.
std::string jpeg_logo() {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 40, 20);
  gdk_pixbuf_fill(pixbuf, 0x6b3afdff);
  gchar* buf = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buf, &size, "jpeg", nullptr, "quality", "90", nullptr);
  std::string jpeg(buf, size);
  g_free(buf);
  g_object_unref(pixbuf);
  return jpeg;
}

// Line i costs 1000 + 250·i for two units, so three lines give 2 × (1250 + 1500 + 1750) = 9000
// net. The customer is paid out 500 in change on 9500 received.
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
  // The PDF must start with "%PDF-" and must have "%%EOF" within its last 8 bytes, which allows a
  // trailing newline.
  ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
  ASSERT_NE(pdf.find("%%EOF", pdf.size() - 8), std::string::npos);

  // The checks above come before the skip, so they run even without poppler.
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
  // 120 lines must overflow both A4 and A5.
  for (InvoiceFormat format : {InvoiceFormat::a4, InvoiceFormat::a5}) {
    InvoiceDocument inv = sample_invoice(120);
    inv.shop.format = format;
    PdfFile file(render_invoice_pdf(inv));
    const int pages = file.pages();
    ASSERT_GT(pages, 1);
    const std::string all = file.text();
    for (const InvoiceLine& l : inv.lines)
      EXPECT_NE(all.find(l.name + " "), std::string::npos) << l.name;
    for (int p = 1; p <= pages; ++p) {
      const std::string page = file.text(p);
      // Each page must repeat the column headings and carry its own "Page p/N" footer.
      EXPECT_NE(page.find("Désignation de l'article"), std::string::npos) << "page " << p;
      EXPECT_NE(page.find("Page " + std::to_string(p) + "/" + std::to_string(pages)), std::string::npos) << p;
    }
    EXPECT_NE(file.text(pages).find(plain(format_money(inv.totals.net))), std::string::npos);
  }
}

// The shop's paper, with its JPEG logo embedded as the original file on each.
TEST(Invoice, ShopFormatSetsThePaper) {
  REQUIRE_POPPLER();
  struct Case {
    InvoiceFormat format;
    double width, height;  // points; height 0: as tall as the content, on one page
  };
  for (const Case& c : std::vector<Case>{{InvoiceFormat::a4, 595.28, 841.89},
                                         {InvoiceFormat::a5, 419.53, 595.28},
                                         {InvoiceFormat::roll_80mm, 226.77, 0}}) {
    // Holds the roll height of the 3-line render for comparison with the 60-line one.
    double short_height = 0;
    for (int lines : {3, 60}) {
      InvoiceDocument inv = sample_invoice(lines);
      inv.shop.format = c.format;
      inv.shop.logo = jpeg_logo();
      PdfFile file(render_invoice_pdf(inv));
      const auto [w, h] = file.page_size();
      const std::string what = std::to_string(int(c.width)) + " pt wide, " + std::to_string(lines) + " lines";
      EXPECT_NEAR(w, c.width, 0.05) << what;
      if (c.height > 0) {
        EXPECT_NEAR(h, c.height, 0.05) << what;
      } else {
        EXPECT_EQ(file.pages(), 1) << what;
        // With 60 lines, the page must be more than 57 × 20 = 1140 pt taller than with 3.
        EXPECT_GT(h, short_height + (lines - 3) * 20) << what;  // a line takes two rows of 9 pt
        short_height = h;
      }
      const std::string text = file.text();
      EXPECT_NE(text.find("FAC-2026-00042"), std::string::npos) << what << "\n" << text;
      EXPECT_NE(text.find(plain(format_money(inv.totals.net))), std::string::npos) << what << "\n" << text;
      // Exactly one picture must be drawn, embedded as the JPEG file itself, on every paper.
      EXPECT_EQ(file.image_encodings(), std::vector<std::string>{"jpeg"}) << what;
    }
  }
}

// The till roll carries the till receipt's texts, and its totals add up.
TEST(Invoice, RollReceiptTexts) {
  REQUIRE_POPPLER();
  struct Case {
    const char* what;
    InvoiceTotals totals;
    InvoicePayment payment;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The totals here are ordered net, discount, surcharge, advance, due. Two sample lines give 2500
  // + 3000 = 5500 net, and 6000 received leaves 500 change. Rows for a zero discount, surcharge or
  // advance must not appear.
  const std::vector<Case> cases{
      {"paid in cash",
       {2500 + 3000, 0, 0, 0, 0},
       {"especes", 6000, 500},
       {"Boutique Awa", "Rue 12, Plateau, Abidjan", "Tél : +225 07 00 00 00", "Ticket N°: FAC-2026-00042",
        "Date: 05/03/2026 14:07", "Caissier: Mariam", "Client: KOUASSI JEAN", "Article 1", "2 x 1" + S + "250",
        "2" + S + "500 F", "TOTAL NET:", "5" + S + "500 FCFA", "Paiement:", "Espèces", "Reçu:", "6" + S + "000 F",
        "Monnaie:", "500 F", "Merci de votre visite !", "Logiciel Vendra POS"},
       {"Sous-Total:", "Remise:", "Surplus:", "Avance:", "Solde Dû:"}},
      // 9 000 + 1 000 - 500 = 9 500, of which 4 000 paid at the sale.
      {"credit with surcharge, discount and advance",
       {9500, 500, 1000, 4000, 5500},
       {"credit", 0, 0},
       {"Sous-Total:", "9" + S + "000 F", "Surplus:", "+1" + S + "000 F", "Remise:", "-500 F", "9" + S + "500 FCFA",
        "Crédit (À terme)", "Avance:", "4" + S + "000 F", "Solde Dû:", "5" + S + "500 F"},
       {"Reçu:", "Monnaie:"}},
  };
  for (const Case& c : cases) {
    InvoiceDocument inv = sample_invoice(2);
    inv.shop.format = InvoiceFormat::roll_80mm;
    inv.totals = c.totals;
    inv.payment = c.payment;
    // The temporary PdfFile is destroyed after text() returns, which removes its file.
    const std::string text = PdfFile(render_invoice_pdf(inv)).text();
    for (const std::string& s : c.present)
      EXPECT_NE(text.find(plain(s)), std::string::npos) << c.what << ": " << s << "\n" << text;
    for (const std::string& s : c.absent) EXPECT_EQ(text.find(plain(s)), std::string::npos) << c.what << ": " << s;
  }
}

// Whatever the number of lines, the totals and signatures stay on the page of
// the last line (a page never ends on totals without the lines they add up).
TEST(Invoice, TotalsStayWithTheLastLine) {
  REQUIRE_POPPLER();
  // Runs the 13 counts 20, 23, …, 56. For each, the last line, the net row and the customer
  // signature must all be on the final page.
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
  // The gross shown follows net + discount − surcharge. With no discount the gross is 10000, with
  // discount 500 on 9500 it is 10000, and with a surcharge of 1000 it is 9500 + 500 − 1000 = 9000,
  // so "10 000" must not appear in that case.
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
    // Only the mode is set; zero received and zero change leave the rows for received money and
    // change unused.
    inv.payment = {c.mode, 0, 0};
    const std::string text = PdfFile(render_invoice_pdf(inv)).text();
    for (const std::string& s : c.present) EXPECT_NE(text.find(plain(s)), std::string::npos) << c.what << ": " << s;
    for (const std::string& s : c.absent) EXPECT_EQ(text.find(plain(s)), std::string::npos) << c.what << ": " << s;
  }
}

TEST(Invoice, EmptySettingsUseTheShopDefaults) {
  REQUIRE_POPPLER();
  // Only a number, one line and a net are set, so every shop, customer and cashier text comes from
  // the defaults.
  InvoiceDocument inv;
  inv.number = "FAC-2026-00001";
  inv.lines.push_back({"Pain", 1000, 300, 300, 300, 0});
  inv.totals.net = 300;
  const std::string text = PdfFile(render_invoice_pdf(inv)).text();
  for (const char* want : {"Ma Boutique", "Gestion Commerciale & Comptabilité", "Tél : ----- | Zone UEMOA (FCFA)",
                           "CLIENT DE PASSAGE", "Contact : Non spécifié", "Caissier", "Espèces",
                           "Merci de votre visite !"})
    EXPECT_NE(text.find(want), std::string::npos) << want;
  // Empty identifiers and a zero payment must drop their rows entirely, not print them blank.
  for (const char* absent : {"NIF :", "RCCM :", "Adresse :", "Montant reçu :", "Monnaie rendue :"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
}

// Stored data is not always clean; the invoice must still come out, complete.
TEST(Invoice, ToleratesBadInputs) {
  REQUIRE_POPPLER();
  const std::string png = png_logo(), jpeg = jpeg_logo();
  for (const std::string& good : {png, jpeg}) {
    const std::optional<Image> image = Image::decode(good);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 40);
    EXPECT_EQ(image->height(), 20);
  }
  // Headers declaring 60000 x 60000 pixels: refused before decoding.
  std::string huge = png.substr(0, 33);
  huge[16] = 0, huge[17] = 0, huge[18] = '\xea', huge[19] = '\x60';
  huge[20] = 0, huge[21] = 0, huge[22] = '\xea', huge[23] = '\x60';
  std::string huge_jpeg = jpeg;
  // After the 0xFFC0 (SOF0) marker come a 2-byte length and a 1-byte precision, then the height at
  // +5..+6 and the width at +7..+8.
  const std::size_t sof = huge_jpeg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  huge_jpeg[sof + 5] = huge_jpeg[sof + 7] = '\xea';
  huge_jpeg[sof + 6] = huge_jpeg[sof + 8] = '\x60';
  const std::string truncated_jpeg = jpeg.substr(0, jpeg.size() / 3);
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>";
  // Rejected inputs include a JPEG signature followed by junk, an SVG and plain text. The
  // truncated JPEG is not asserted here and is only used as a logo below.
  for (const std::string& bad : {huge, huge_jpeg, std::string("\xff\xd8\xff\xe0 not a JPEG", 16), svg,
                                 std::string("not a picture")})
    EXPECT_FALSE(Image::decode(bad)) << bad.size() << " bytes";

  // Every logo, including ones that cannot be decoded, must still give a complete invoice, despite
  // an unparsable colour and a raw Latin-1 byte in a name.
  for (const std::string& logo : {png, huge, huge_jpeg, truncated_jpeg, svg, std::string("not a picture")}) {
    InvoiceDocument inv = sample_invoice(2);
    inv.shop.logo = logo;
    inv.shop.colour_primary = "javascript:alert(1)";
    inv.lines[0].name = "Caf\xe9 <b>moulu</b> & co";  // Latin-1 byte, markup characters
    const std::string text = PdfFile(render_invoice_pdf(inv)).text();
    EXPECT_NE(text.find("FAC-2026-00042"), std::string::npos);
    // Markup characters are printed literally.
    EXPECT_NE(text.find("<b>moulu</b> & co"), std::string::npos);
    EXPECT_NE(text.find("Article 2"), std::string::npos);
  }

  // One line taller than a page: printed once, no endless page breaks.
  InvoiceDocument inv = sample_invoice(2);
  // Appends 3000 words to the first name, making one line taller than a page.
  for (int i = 0; i < 3000; ++i) inv.lines[0].name += " mot" + std::to_string(i);
  PdfFile file(render_invoice_pdf(inv));
  EXPECT_LE(file.pages(), 3);
  EXPECT_NE(file.text().find("Montant Net Vente :"), std::string::npos);
  EXPECT_NE(file.text(1).find("Page 1/"), std::string::npos);  // each page keeps its footer
}

TEST(Invoice, NotesOfTheSaleLife) {
  REQUIRE_POPPLER();
  InvoiceDocument inv = sample_invoice(1);
  // Cancellation and correction dates, plus the offline flag, each add a note with its own
  // formatted date.
  inv.cancelled_on = DateTime{2026, 3, 6, 8, 30};
  inv.corrected_on = DateTime{2026, 3, 7, 10, 0};
  inv.entered_offline = true;
  const std::string text = PdfFile(render_invoice_pdf(inv)).text();
  for (const char* want : {"ANNULÉE le 06/03/2026 08:30", "Facture rectifiée le 07/03/2026 10:00",
                           "Vente saisie hors-ligne"})
    EXPECT_NE(text.find(want), std::string::npos) << want;
}

// Request threads render at the same time, logos and every paper included.
TEST(Invoice, RendersFromSeveralThreadsAtOnce) {
  const std::string jpeg = jpeg_logo();
  std::vector<std::future<std::string>> jobs;
  for (int i = 0; i < 4; ++i)
    jobs.push_back(std::async(std::launch::async, [i, &jpeg] {
      InvoiceDocument inv = sample_invoice(30 + i);
      inv.shop.format = InvoiceFormat(i % 3);
      inv.shop.logo = jpeg;
      return render_invoice_pdf(inv);
    }));
  // get() waits for each job and rethrows any exception raised while it rendered.
  for (auto& j : jobs) {
    const std::string pdf = j.get();
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_NE(pdf.find("%%EOF", pdf.size() - 8), std::string::npos);
  }
}

}  // namespace
}  // namespace vendra::documents
