// Render time of the invoice PDF (a figure for `make bench`, not a test).
#include <chrono>
#include <cstdio>
#include <string>

#include "documents/invoice.h"

using namespace vendra::documents;

namespace {

// Builds an invoice of `lines` lines where line i costs 1000 + 250·i for two units, so the line
// total is 2·price. For i = 3 that is 1750 and 3500, and each total is added to the net.
InvoiceDocument invoice(int lines) {
  InvoiceDocument inv;
  inv.shop.name = "Boutique Awa";
  inv.shop.address = "Rue 12, Plateau, Abidjan";
  inv.shop.telephone = "+225 07 00 00 00";
  inv.number = "FAC-2026-00042";
  inv.date = {2026, 3, 5, 14, 7};
  inv.customer = {"Kouassi Jean", "0700000001", "Cocody"};
  for (int i = 1; i <= lines; ++i) {
    const std::int64_t price = 1000 + 250 * i;
    inv.lines.push_back({"Article " + std::to_string(i), 2000, price, 2 * price, price, 0});
    inv.totals.net += 2 * price;
  }
  return inv;
}

}  // namespace

int main() {
  struct Case {
    const char* paper;
    InvoiceFormat format;
    int lines;
  };
  for (const Case& c : {Case{"A4", InvoiceFormat::a4, 3}, Case{"A4", InvoiceFormat::a4, 120},
                        Case{"80 mm", InvoiceFormat::roll_80mm, 3}}) {
    InvoiceDocument inv = invoice(c.lines);
    inv.shop.format = c.format;
    // This first render falls outside the timed loop, so one-off setup is not counted. `bytes`
    // still records the size of a finished PDF.
    std::size_t bytes = render_invoice_pdf(inv).size();  // warms fonts up
    // The 120-line case takes fewer repetitions because each of its renders is slower.
    const int reps = c.lines > 10 ? 30 : 100;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r) bytes = render_invoice_pdf(inv).size();
    // The elapsed time of all repetitions divided by `reps` gives the mean per render in
    // milliseconds. The printed per-second figure is 1000 / ms.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / reps;
    std::printf("invoice PDF, %-5s %3d lines: %6.2f ms per render (%.0f per second on one thread), %zu bytes\n",
                c.paper, c.lines, ms, 1000.0 / ms, bytes);
  }
  return 0;
}
