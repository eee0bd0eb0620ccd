// The official invoice ("facture") as a PDF, on the paper the shop chose: A4,
// A5 (the A4 layout, smaller) or an 80 mm till roll (the receipt layout).
//
// Contract: render_invoice_pdf takes everything the invoice shows, already
// read and computed by the caller (the number issued by the server, dates in
// the shop's time zone, amounts in whole francs, quantities in thousandths),
// and answers the bytes of a complete PDF. It reads no database or file, does
// not recompute the sale, and is safe to call from several threads at once.
// Texts are drawn as plain text (no markup), so names may hold any characters.
// Throws std::runtime_error with a French message if cairo fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/format.h"

namespace vendra::documents {

// The shop's invoice paper (its `format_facture` setting).
enum class InvoiceFormat { a4, a5, roll_80mm };

// "A4", "A5" or "80mm" as stored; anything else is A4, the default.
InvoiceFormat invoice_format(std::string_view setting);

struct InvoiceShop {
  std::string name;                 // shown in colour_primary
  std::string description;          // line under the name, in colour_secondary
  std::string address;
  std::string telephone;
  std::string nif;                  // tax number; empty: not shown
  std::string rccm;                 // trade register number; empty: not shown
  std::string colour_primary = "#6b3afd";
  std::string colour_secondary = "#d97706";
  std::string logo;                 // PNG or JPEG bytes; empty or undecodable: no logo
  InvoiceFormat format = InvoiceFormat::a4;
};

struct InvoiceCustomer {
  std::string name;     // empty: "CLIENT DE PASSAGE"
  std::string contact;  // empty: "Non spécifié"
  std::string address;  // empty: not shown
};

struct InvoicePayment {
  std::string mode;               // payment-mode code (see payment_label); empty: cash
  std::int64_t received = 0;      // shown when above 0
  std::int64_t change = 0;        // shown when above 0
};

struct InvoiceLine {
  std::string name;
  std::int64_t quantity_milli = 1000;  // thousandths: 2.5 m = 2500
  std::int64_t unit_price = 0;         // price per unit actually charged
  std::int64_t amount = 0;             // line amount
  std::int64_t base_price = 0;         // catalogue price per unit before surcharge
  std::int64_t surcharge = 0;          // the line's total surcharge
};

struct InvoiceTotals {
  std::int64_t net = 0;        // montant_total: what the sale costs after discount
  std::int64_t discount = 0;   // total discount
  std::int64_t surcharge = 0;  // total surcharge, included in the gross
  std::int64_t advance = 0;    // advance paid at the sale (credit)
  std::int64_t balance = 0;    // montant_restant: still owed
};

struct InvoiceDocument {
  InvoiceShop shop;
  std::string number;  // as issued by the server, e.g. "FAC-2026-00042"
  DateTime date;       // of the sale, in the shop's time zone
  InvoiceCustomer customer;
  InvoicePayment payment;
  std::string cashier;  // empty: "Caissier"
  std::vector<InvoiceLine> lines;
  InvoiceTotals totals;
  std::string footer;  // shop's invoice footer text; empty: "Merci de votre visite !"

  // Notes about the sale's life, each printed under the status when set.
  std::optional<DateTime> cancelled_on;   // "ANNULÉE le …"
  std::optional<DateTime> corrected_on;   // "Facture rectifiée le …" (returns)
  bool entered_offline = false;           // "Vente saisie hors-ligne"
};

struct RenderOptions {
  std::string font_family = "DejaVu Sans";
  std::string receipt_font_family = "DejaVu Sans Mono";  // the 80 mm roll
};

std::string render_invoice_pdf(const InvoiceDocument& invoice, const RenderOptions& options = {});

}  // namespace vendra::documents
