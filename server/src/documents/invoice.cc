/*
 * Lays out the invoice PDF for A4 and A5, and hands the 80 mm roll to the receipt renderer.
 * InvoiceContent resolves defaults, the payment label, the logo, the paid status and the derived
 * totals once from the InvoiceDocument. SheetRenderer reads that content and draws through a Flow.
 * body installs the continuation-header and footer callbacks, then draws the header, the parties
 * and the lines in that order, each step leaving the flow's y below what it drew.
 * render_invoice_pdf chooses the page setup and passes body to render_pdf.
 */
#include "documents/invoice.h"

#include <algorithm>
#include <string_view>

#include "documents/invoice_content.h"
#include "documents/layout.h"

namespace vendra::documents {

namespace {

// Defaults used when the shop left a setting empty; the invoice screen shows
// the same ones, so screen and PDF agree.
constexpr std::string_view kDefaultShopName = "Ma Boutique";
constexpr std::string_view kDefaultDescription = "Gestion Commerciale & Comptabilité";
constexpr std::string_view kUnknown = "-----";
constexpr std::string_view kDefaultCashier = "Caissier";
constexpr std::string_view kDefaultFooter = "Merci de votre visite !";
// Given to parse_colour as the fallbacks for the shop's two colour settings; each byte is scaled
// from 0..255 to 0..1.
constexpr Rgb kDefaultPrimary{0x6b / 255.0, 0x3a / 255.0, 0xfd / 255.0};
constexpr Rgb kDefaultSecondary{0xd9 / 255.0, 0x77 / 255.0, 0x06 / 255.0};

// Fixed palette for text, rules, panels and the paid or due status colours, which do not follow
// the shop's colours.
constexpr Rgb kInk{0.12, 0.12, 0.14};
constexpr Rgb kMuted{0.42, 0.42, 0.46};
constexpr Rgb kRule{0.82, 0.82, 0.85};
constexpr Rgb kPanel{0.965, 0.965, 0.975};
constexpr Rgb kPaidInk{0.08, 0.5, 0.24};
constexpr Rgb kPaidFill{0.88, 0.96, 0.9};
constexpr Rgb kDueInk{0.78, 0.12, 0.12};
constexpr Rgb kDueFill{0.99, 0.9, 0.9};

// Only an empty string falls back; a value made of spaces is kept as it is.
std::string or_default(const std::string& value, std::string_view fallback) {
  return value.empty() ? std::string(fallback) : value;
}

TextStyle style(double size, bool bold = false, Rgb colour = kInk, Align align = Align::left, bool italic = false) {
  return TextStyle{size, bold, italic, colour, align};
}

}  // namespace

// paid holds when balance is zero or below. subtotal rebuilds the gross: net 9000, discount 1000
// and surcharge 500 give 9500. settled is what has been paid so far: net 9000 with balance 4000
// gives 5000. Empty logo bytes skip decoding entirely.
InvoiceContent::InvoiceContent(const InvoiceDocument& d)
    : doc(d),
      shop_name(or_default(d.shop.name, kDefaultShopName)),
      description(or_default(d.shop.description, kDefaultDescription)),
      address(or_default(d.shop.address, kUnknown)),
      telephone(or_default(d.shop.telephone, kUnknown)),
      customer(or_default(d.customer.name, "CLIENT DE PASSAGE")),
      contact(or_default(d.customer.contact, "Non spécifié")),
      cashier(or_default(d.cashier, kDefaultCashier)),
      payment(payment_label(d.payment.mode)),
      footer(or_default(d.footer, kDefaultFooter)),
      logo(d.shop.logo.empty() ? std::nullopt : Image::decode(d.shop.logo)),
      paid(d.totals.balance <= 0),
      subtotal(d.totals.net + d.totals.discount - d.totals.surcharge),
      settled(d.totals.net - d.totals.balance) {
  // Notes keep this order under the status chip; the first two are alerts, drawn bold in the due
  // colour, and the offline note is drawn muted.
  if (d.cancelled_on) notes.push_back({"ANNULÉE le " + format_date_time(*d.cancelled_on), true});
  if (d.corrected_on) notes.push_back({"Facture rectifiée le " + format_date_time(*d.corrected_on), true});
  if (d.entered_offline) notes.push_back({"Vente saisie hors-ligne", false});
}

PdfInfo InvoiceContent::pdf_info() const { return {"Facture " + doc.number, shop_name, "Facture commerciale"}; }

namespace {

// A4, and A5 as the same layout drawn smaller.
class SheetRenderer {
 public:
  // The shop colours are parsed once per render and reused by every section and every page.
  explicit SheetRenderer(const InvoiceContent& c)
      : c_(c),
        inv_(c.doc),
        primary_(parse_colour(inv_.shop.colour_primary, kDefaultPrimary)),
        secondary_(parse_colour(inv_.shop.colour_secondary, kDefaultSecondary)),
        paid_(c.paid) {}

  // The callbacks are installed before anything is drawn, so that a page break anywhere in the
  // body already finds them. They capture this, so the renderer must outlive the Flow's use of
  // them.
  void body(Flow& f) {
    f.continuation_header = [this](Flow& fl) { continuation_header(fl); };
    f.footer = [this](Flow& fl) { footer(fl); };
    header(f);
    parties(f);
    lines(f);
  }

 private:
  // ---- first-page header: shop identity on the left, document on the right
  void header(Flow& f) {
    const double y0 = f.y();
    // The right column takes 46 % of the width; the left column gets the rest minus a 12 pt
    // gutter.
    const double right_w = f.width() * 0.46;
    const double left_w = f.width() - right_w - 12;

    double x = f.left();
    double logo_h = 0;
    if (c_.logo) {
      const double box = 52;
      // The logo is fitted into a 52 pt square keeping its aspect ratio: 200 by 100 pixels scale
      // by 0.26 to 52 by 26; the text column then starts 10 pt to its right.
      const double scale = std::min(box / c_.logo->width(), box / c_.logo->height());
      const double w = c_.logo->width() * scale, h = c_.logo->height() * scale;
      f.image(*c_.logo, x, y0, w, h);
      x += w + 10;
      logo_h = h;
    }
    const double text_w = left_w - (x - f.left());
    double y = y0;
    // f.text answers the height it drew, so adding it plus a small gap stacks the lines.
    y += f.text(x, y, text_w, c_.shop_name, style(15, true, primary_)) + 1;
    y += f.text(x, y, text_w, c_.description, style(8, true, secondary_)) + 3;
    y += f.text(x, y, text_w, c_.address, style(8, false, kMuted)) + 1;
    y += f.text(x, y, text_w, "Tél : " + c_.telephone + " | Zone UEMOA (FCFA)",
                style(8, false, kMuted)) + 1;
    std::string legal;
    if (!inv_.shop.nif.empty()) legal += "NIF : " + inv_.shop.nif + " ";
    if (!inv_.shop.rccm.empty()) legal += (legal.empty() ? "" : "  ") + ("RCCM : " + inv_.shop.rccm);
    if (!legal.empty()) y += f.text(x, y, text_w, legal, style(7.5, true, kMuted)) + 1;
    // The left side ends at whichever is lower, the text or the logo, so a tall logo beside short
    // text still pushes the rule down.
    const double left_bottom = std::max(y, y0 + logo_h);

    const double rx = f.right() - right_w;
    double ry = y0;
    ry += f.text(rx, ry, right_w, "FACTURE COMMERCIALE ORIGINALE", style(11, true, kInk, Align::right)) + 3;
    ry += f.text(rx, ry, right_w, "Numéro : " + inv_.number, style(9.5, true, primary_, Align::right)) + 1;
    ry += f.text(rx, ry, right_w, " Date : " + format_date_time(inv_.date) + " ", style(8, false, kMuted, Align::right)) + 5;

    const std::string chip = paid_ ? " Statut : PAYÉ / SOLDÉ " : " Statut : EN CRÉDIT (SOLDE DÛ) ";
    const TextStyle chip_style = style(7.5, true, paid_ ? kPaidInk : kDueInk);
    // The chip is its text plus 5 pt on each side, matching the 5 pt text offset below; a radius
    // of half its height gives rounded ends.
    const double chip_w = f.text_width(chip, chip_style) + 10;
    const double chip_h = f.text_height(0, chip, chip_style) + 5;
    f.rect(f.right() - chip_w, ry, chip_w, chip_h, paid_ ? kPaidFill : kDueFill, paid_ ? kPaidInk : kDueInk, 0.6,
           chip_h / 2);
    f.text(f.right() - chip_w + 5, ry + 2.5, 0, chip, chip_style);
    ry += chip_h + 3;

    for (const InvoiceNote& n : c_.notes) {
      const TextStyle note =
          n.alert ? style(7.5, true, kDueInk, Align::right) : style(7.5, false, kMuted, Align::right, true);
      ry += f.text(rx, ry, right_w, n.text, note) + 1;
    }

    // The rule goes 8 pt under whichever column ends lower.
    f.set_y(std::max(left_bottom, ry) + 8);
    f.line(f.left(), f.y(), f.right(), f.y(), primary_, 1.4);
    f.skip(12);
  }

  // ---- customer and settlement panels, side by side
  void parties(Flow& f) {
    const double gap = 12;
    const double w = (f.width() - gap) / 2;
    const double pad = 8;
    const double y0 = f.y();
    const TextStyle title = style(7, true, kMuted);
    const TextStyle value = style(8);

    // Each panel lambda draws at the given origin and answers its height including padding; both
    // are called twice, once to measure and once to draw.
    auto customer = [&](double x, double y) {
      const double iw = w - 2 * pad;
      double cy = y + pad;
      cy += f.text(x + pad, cy, iw, "FACTURÉ À (CLIENT)", title) + 4;
      cy += f.text(x + pad, cy, iw, c_.customer, style(9.5, true)) + 2;
      cy += f.text(x + pad, cy, iw, "Contact : " + c_.contact, value) + 1;
      if (!inv_.customer.address.empty())
        cy += f.text(x + pad, cy, iw, "Adresse : " + inv_.customer.address, value) + 1;
      return cy + pad - y;
    };
    auto settlement = [&](double x, double y) {
      const double iw = w - 2 * pad;
      double cy = y + pad;
      cy += f.text(x + pad, cy, iw, "MODALITÉS DE RÈGLEMENT", title) + 4;
      auto row = [&](std::string_view label, const std::string& v, bool strong = false) {
        const double lw = iw * 0.45;
        const double h1 = f.text(x + pad, cy, lw, label, style(8, false, kMuted));
        const double h2 = f.text(x + pad + lw, cy, iw - lw, v, style(8, strong, kInk, Align::right));
        cy += std::max(h1, h2) + 1.5;
      };
      row("Moyen de paiement :", c_.payment, true);
      if (inv_.payment.received > 0) row("Montant reçu :", format_money(inv_.payment.received));
      if (inv_.payment.change > 0) row("Monnaie rendue :", format_money(inv_.payment.change));
      row("Devise :", "FCFA (Zone UEMOA)");
      row("Caissier(e) :", c_.cashier);
      return cy + pad - y;
    };

    // Measure both panels first so they share one height.
    double h = 0;
    // The taller of the two measured panels sets the common height h, so both boxes match.
    f.measure([&] { h = std::max(customer(f.left(), y0), settlement(f.left() + w + gap, y0)); });
    f.ensure_space(h);
    // y is read only after ensure_space, which may have moved the flow to a new page.
    const double y = f.y();
    f.rect(f.left(), y, w, h, kPanel, kRule, 0.6, 4);
    f.rect(f.left() + w + gap, y, w, h, kPanel, kRule, 0.6, 4);
    customer(f.left(), y);
    settlement(f.left() + w + gap, y);
    f.set_y(y + h + 14);
  }

  // ---- article lines, then the closing block kept with the last line
  void lines(Flow& f) {
    TableStyle ts;
    ts.heading = style(7.5, true, {1, 1, 1});
    ts.cell = style(8);
    ts.heading_fill = primary_;
    ts.rule = kRule;
    ts.zebra = kPanel;
    ts.pad_y = 3.5;
    // The closing block is measured up front so that the last row can ask for its height plus the
    // 12 pt skip below, keeping the last article line on the same page as the totals.
    const double closing_h = f.measure([&] { closing(f); });
    {
      // The column fractions add up to 1.00 of the table width.
      Table table(f,
                  {{"N°", 0.07, Align::left},
                   {"Désignation de l'article", 0.45, Align::left},
                   {"Qté", 0.10, Align::right},
                   {"Prix Unit.", 0.17, Align::right},
                   {"Total (FCFA)", 0.21, Align::right}},
                  ts);
      table.heading();
      for (std::size_t i = 0; i < inv_.lines.size(); ++i) {
        const InvoiceLine& l = inv_.lines[i];
        const bool last = i + 1 == inv_.lines.size();
        table.row({"#" + std::to_string(i + 1), l.name, format_quantity(l.quantity_milli), format_amount(l.unit_price),
                   format_amount(l.amount)},
                  last ? closing_h + 12 : 0);
      }
    }
    f.skip(12);
    // ensure_space is asked again here, with the closing block's own height, just before it is
    // drawn.
    f.ensure_space(closing_h);
    closing(f);
  }

  // Conditions on the left, totals on the right, then the signature boxes.
  void closing(Flow& f) {
    const double y0 = f.y();
    const double gap = 16;
    const double totals_w = f.width() * 0.48;
    // Totals take 48 % of the width, the conditions the rest minus a 16 pt gap; both columns start
    // at y0.
    const double cond_w = f.width() - totals_w - gap;

    double cy = y0;
    cy += f.text(f.left(), cy, cond_w, "Conditions & Garantie :", style(7.5, true)) + 2;
    cy += f.text(f.left(), cy, cond_w,
                 "Les marchandises vendues ne sont ni reprises ni échangées après 48h. Propriété des biens réservée "
                 "jusqu'au complet encaissement.",
                 style(7.5, false, kMuted)) + 4;
    cy += f.text(f.left(), cy, cond_w,
                 "Régime fiscal : Exonération de TVA selon réglementation UEMOA / Commerce de détail.",
                 style(7.5, false, kMuted, Align::left, true));

    const InvoiceTotals& t = inv_.totals;
    const double tx = f.right() - totals_w;
    double ty = y0;
    // Label in the left 60 % of the totals column, value right-aligned in the remaining 40 %; each
    // row advances by the taller of the two.
    auto row = [&](std::string_view label, const std::string& value, Rgb ink = kInk, bool strong = false) {
      const double h1 = f.text(tx, ty, totals_w * 0.6, label, style(8, strong, kMuted));
      const double h2 = f.text(tx + totals_w * 0.6, ty, totals_w * 0.4, value, style(8, strong, ink, Align::right));
      ty += std::max(h1, h2) + 3;
    };
    row("Sous-Total Brut :", format_money(c_.subtotal));
    if (t.surcharge > 0) row("Surplus / Majoration (+) :", "+ " + format_money(t.surcharge));
    if (t.discount > 0) row("Remise Commerciale (-) :", "- " + format_money(t.discount), kDueInk);
    row("Montant Net Vente :", format_money(t.net), kInk, true);
    // The advance and already-settled rows appear only on a credit sale, when the amounts are
    // positive.
    if (t.advance > 0) row("Avance Initiale Payée (-) :", "- " + format_money(t.advance));
    if (t.balance > 0) row("Total Déjà Réglé :", format_money(c_.settled));

    // The band shows the net when paid and the balance still owed otherwise, in the matching
    // status colours.
    const std::string last_label = paid_ ? "Net Encaissé (Comptant)" : "Reste à Payer (Solde Dû)";
    const std::string last_value = format_money(paid_ ? t.net : t.balance);
    const Rgb ink = paid_ ? kPaidInk : kDueInk;
    const TextStyle band_label = style(8.5, true, ink);
    const TextStyle band_value = style(10, true, ink, Align::right);
    const double label_w = totals_w * 0.58 - 8, value_w = totals_w * 0.42 - 6;
    // The band height is the taller of label and value at their widths, plus 10 pt for the 5 pt
    // insets.
    const double band_h = std::max(f.text_height(label_w, last_label, band_label),
                                   f.text_height(value_w, last_value, band_value)) + 10;
    ty += 2;
    f.rect(tx, ty, totals_w, band_h, paid_ ? kPaidFill : kDueFill, ink, 0.8, 3);
    f.text(tx + 6, ty + 5.5, label_w, last_label, band_label);
    f.text(tx + totals_w * 0.58, ty + 5, value_w, last_value, band_value);
    ty += band_h;

    // The signature boxes start 22 pt below whichever column ends lower: two boxes of equal width
    // with a 40 pt gap.
    double y = std::max(cy, ty) + 22;
    const double box_gap = 40;
    const double box_w = (f.width() - box_gap) / 2;
    const double box_h = 62;
    for (int i = 0; i < 2; ++i) {
      const double bx = f.left() + i * (box_w + box_gap);
      f.rect(bx, y, box_w, box_h, std::nullopt, kRule, 0.7, 3);
      f.text(bx + 6, y + 6, box_w - 12,
             i == 0 ? "Pour la Boutique (Cachet & Signature)" : "Pour le Client (Bon pour accord & Réception)",
             style(7.5, true, kMuted, Align::center));
    }
    // Leaves the flow at the bottom of the signature boxes, the end of the body.
    f.set_y(y + box_h);
  }

  // ---- pages after the first: who and which invoice, then the table heading
  void continuation_header(Flow& f) {
    const double y = f.y();
    // The shop name takes the left 60 % and the number is right-aligned in the right 60 %; the two
    // areas overlap in the middle fifth.
    const double h1 = f.text(f.left(), y, f.width() * 0.6, c_.shop_name, style(9, true, primary_));
    const double h2 =
        f.text(f.left() + f.width() * 0.4, y, f.width() * 0.6, "Numéro : " + inv_.number + " (suite)",
               style(8, true, kInk, Align::right));
    f.set_y(y + std::max(h1, h2) + 4);
    f.line(f.left(), f.y(), f.right(), f.y(), primary_, 0.8);
    f.skip(8);
  }

  // ---- every page: the shop's footer text, the official line, the page number
  void footer(Flow& f) {
    // Positions are taken from footer_top, not from the flow's y, so the footer sits at the same
    // place on every page.
    double y = f.footer_top() + 8;
    f.line(f.left(), y, f.right(), y, kRule, 0.6);
    y += 5;
    y += f.text(f.left(), y, f.width(), c_.footer, style(7.5, false, kMuted, Align::center, true)) + 2;
    f.text(f.left(), y, f.width(), " DOCUMENT OFFICIEL VENDRA CLOUD • ÉDITÉ LE " + format_date(inv_.date) + " ",
           style(6.5, true, kMuted, Align::center));
    // The page number shares the line of the official text, right-aligned; it is drawn only when
    // f.pages() is positive.
    if (f.pages() > 0)
      f.text(f.left(), y, f.width(), "Page " + std::to_string(f.page()) + "/" + std::to_string(f.pages()),
             style(6.5, false, kMuted, Align::right));
  }

  const InvoiceContent& c_;
  const InvoiceDocument& inv_;
  Rgb primary_;
  Rgb secondary_;
  bool paid_;
};

}  // namespace

InvoiceFormat invoice_format(std::string_view setting) {
  // Matching is exact and case-sensitive, so "a5" gives A4.
  if (setting == "A5") return InvoiceFormat::a5;
  if (setting == "80mm") return InvoiceFormat::roll_80mm;
  return InvoiceFormat::a4;
}

std::string render_invoice_pdf(const InvoiceDocument& invoice, const RenderOptions& options) {
  const InvoiceContent content(invoice);
  // The roll uses the receipt layout from the same content; no sheet page setup is built for it.
  if (invoice.shop.format == InvoiceFormat::roll_80mm) return render_receipt_pdf(content, options);
  // A5 is the A4 sheet at 80 % on narrower margins: the text stays readable
  // (8 pt prints at 6.4 pt) and the layout keeps its proportions.
  PageSetup page = invoice.shop.format == InvoiceFormat::a5 ? paper_mm(148, 210, 8, 9, 9, 0.8)
                                                            : a4_portrait(14, 16, 16);
  // 40 pt at the foot of each page are kept for the footer callback.
  page.footer_height = 40;
  SheetRenderer renderer(content);
  // The renderer is captured by reference and stays alive until render_pdf has returned.
  return render_pdf(page, options.font_family, content.pdf_info(), [&](Flow& f) { renderer.body(f); });
}

}  // namespace vendra::documents
