// The invoice on an 80 mm till roll: the receipt the till prints, as one PDF
// page as tall as its content, in a monospaced font.
#include <algorithm>
#include <string_view>

#include "documents/invoice_content.h"
#include "documents/layout.h"

namespace vendra::documents {

namespace {

// Thermal printers print black only.
constexpr Rgb kBlack{0, 0, 0};
constexpr double kSize = 9;  // points

// 80 mm paper, 74 mm printed between 3 mm sides. The height is the most a
// single page may take (200 inches, the PDF readers' limit); the page is cut
// to the content.
PageSetup roll_page() {
  PageSetup page = paper_mm(80, 5080, 2, 3, 2);
  page.fit_height = true;
  return page;
}

TextStyle text_style(Align align = Align::left, bool bold = false, double size = kSize) {
  return TextStyle{size, bold, false, kBlack, align};
}

class ReceiptRenderer {
 public:
  explicit ReceiptRenderer(const InvoiceContent& c) : c_(c), inv_(c.doc) {}

  void body(Flow& f) {
    shop(f);
    separator(f);
    row(f, "Ticket N°: " + inv_.number);
    row(f, "Date: " + format_date_time(inv_.date));
    row(f, "Caissier: " + c_.cashier);
    row(f, "Client: " + upper_case(c_.customer));
    for (const InvoiceNote& n : c_.notes) row(f, n.text, "", n.alert);
    separator(f);
    for (const InvoiceLine& l : inv_.lines) {
      row(f, l.name);
      row(f, format_quantity(l.quantity_milli) + " x " + format_amount(l.unit_price), format_money(l.amount, "F"));
    }
    separator(f);
    totals(f);
    separator(f);
    f.paragraph(c_.footer, text_style(Align::center), 1);
    f.paragraph("Logiciel Vendra POS", text_style(Align::center, false, kSize - 1.5), 1);
  }

 private:
  void shop(Flow& f) {
    if (c_.logo) {
      const double scale = std::min({f.width() * 0.6 / c_.logo->width(), 48.0 / c_.logo->height(), 1.0});
      const double w = c_.logo->width() * scale, h = c_.logo->height() * scale;
      f.image(*c_.logo, f.left() + (f.width() - w) / 2, f.y(), w, h);
      f.skip(h + 4);
    }
    f.paragraph(c_.shop_name, text_style(Align::center, true, kSize + 2), 1);
    f.paragraph(c_.address, text_style(Align::center), 1);
    f.paragraph("Tél : " + c_.telephone, text_style(Align::center), 1);
  }

  // Sous-total + surplus - remise = net, as on the sheet; the sub-total only
  // when something stands between it and the net.
  void totals(Flow& f) {
    const InvoiceTotals& t = inv_.totals;
    if (t.discount > 0 || t.surcharge > 0) row(f, "Sous-Total:", format_money(c_.subtotal, "F"));
    if (t.surcharge > 0) row(f, "Surplus:", "+" + format_money(t.surcharge, "F"));
    if (t.discount > 0) row(f, "Remise:", "-" + format_money(t.discount, "F"));
    f.skip(2);
    row(f, "TOTAL NET:", format_money(t.net), true, kSize + 1);
    f.skip(2);
    row(f, "Paiement:", c_.payment);
    if (inv_.payment.received > 0) row(f, "Reçu:", format_money(inv_.payment.received, "F"));
    if (inv_.payment.change > 0) row(f, "Monnaie:", format_money(inv_.payment.change, "F"));
    if (t.advance > 0) row(f, "Avance:", format_money(t.advance, "F"));
    if (t.balance > 0) row(f, "Solde Dû:", format_money(t.balance, "F"), true);
  }

  // A label on the left and, when given, a value on the right of the same line
  // (both wrap when long).
  void row(Flow& f, std::string_view label, std::string_view value = "", bool bold = false, double size = kSize) {
    const TextStyle left = text_style(Align::left, bold, size), right = text_style(Align::right, bold, size);
    const double value_w = value.empty() ? 0 : std::min(f.text_width(value, right), f.width() * 0.6);
    const double label_w = f.width() - value_w - (value.empty() ? 0 : 6);
    const double h = std::max(f.text_height(label_w, label, left),
                              value.empty() ? 0 : f.text_height(value_w, value, right));
    f.ensure_space(h);
    f.text(f.left(), f.y(), label_w, label, left);
    if (!value.empty()) f.text(f.right() - value_w, f.y(), value_w, value, right);
    f.skip(h + 1);
  }

  void separator(Flow& f) {
    f.skip(3);
    f.line(f.left(), f.y(), f.right(), f.y(), kBlack, 0.6, 2);
    f.skip(4);
  }

  const InvoiceContent& c_;
  const InvoiceDocument& inv_;
};

}  // namespace

std::string render_receipt_pdf(const InvoiceContent& content, const RenderOptions& options) {
  ReceiptRenderer renderer(content);
  return render_pdf(roll_page(), options.receipt_font_family, content.pdf_info(),
                    [&](Flow& f) { renderer.body(f); });
}

}  // namespace vendra::documents
