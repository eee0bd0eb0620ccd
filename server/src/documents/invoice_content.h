// What every layout of the invoice shows, read once from the document so the
// sheet (A4, A5) and the till roll cannot disagree: the shop's defaults
// applied, the labels, the notes about the sale's life, and the totals split so
// that their rows add up. Layouts differ in wording and arrangement only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "documents/invoice.h"
#include "documents/layout.h"

namespace vendra::documents {

struct InvoiceNote {
  std::string text;
  bool alert = false;  // the sale no longer stands as first printed (cancelled, corrected)
};

struct InvoiceContent {
  explicit InvoiceContent(const InvoiceDocument& doc);

  const InvoiceDocument& doc;  // number, date, lines and figures as given
  std::string shop_name, description, address, telephone;
  std::string customer, contact;  // walk-in and unknown contact already spelled out
  std::string cashier, payment, footer;
  std::optional<Image> logo;
  std::vector<InvoiceNote> notes;
  bool paid = true;  // nothing left to pay
  // The gross holds the surcharges; printed apart from them, the rows add up:
  // subtotal + surcharge - discount = net. settled = net - balance.
  std::int64_t subtotal = 0, settled = 0;

  PdfInfo pdf_info() const;
};

// The 80 mm till roll: one page as tall as the receipt.
std::string render_receipt_pdf(const InvoiceContent& content, const RenderOptions& options);

}  // namespace vendra::documents
