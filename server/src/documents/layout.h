// A small flow layout over cairo + pango for printed documents: text blocks
// that wrap, tables whose heading comes back on every page, page breaks when
// the content overflows, and a header/footer painted on every page.
//
// A document is a body function that writes into a Flow from top to bottom.
// render_pdf runs it twice: once without drawing, to count the pages, and once
// for real, so footers can print "Page n/N". The body must therefore be a pure
// function of its inputs.
#pragma once

#include <cairo.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _PangoLayout PangoLayout;

namespace vendra::documents {

struct Rgb {
  double r = 0, g = 0, b = 0;
};

// "#rrggbb" or "#rgb" (as shop settings hold them); anything else gives fallback.
Rgb parse_colour(std::string_view text, Rgb fallback);

inline constexpr double kPointsPerMm = 72.0 / 25.4;

// Sizes in layout units: a document is laid out once and printed on smaller
// paper by shrinking it (A5 is the A4 invoice at a smaller scale), so the
// paper is width x height times scale, in PDF points. footer_height is kept
// free at the bottom of the content area for the footer painter.
struct PageSetup {
  double width = 595.28;
  double height = 841.89;
  double margin_top = 0, margin_right = 0, margin_bottom = 0, margin_left = 0;
  double footer_height = 0;
  double scale = 1;  // PDF points per layout unit
  // Roll paper: one page as tall as the content (measured while pages are
  // counted); height is then the longest page allowed, beyond which the
  // content flows onto further pages.
  bool fit_height = false;
};

// Portrait paper of the given size, margins in millimetres of that paper, and
// everything drawn at the given scale.
PageSetup paper_mm(double width_mm, double height_mm, double top_mm, double sides_mm, double bottom_mm,
                   double scale = 1);
// Portrait A4 with the given margins in millimetres.
PageSetup a4_portrait(double top_mm, double sides_mm, double bottom_mm);

enum class Align { left, center, right };

struct TextStyle {
  double size = 8;  // points
  bool bold = false;
  bool italic = false;
  Rgb colour{};
  Align align = Align::left;
};

// A decoded PNG or JPEG picture (shop logos). Pictures that do not decode, or
// whose declared size would need an unreasonable amount of memory, are
// refused so a bad upload cannot take the server down; callers then print
// without it. A JPEG keeps its original bytes, which the PDF embeds as they
// are instead of the decoded pixels.
class Image {
 public:
  static std::optional<Image> decode(std::string_view bytes);
  Image(Image&& other) noexcept;
  Image& operator=(Image&& other) noexcept;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image();

  int width() const;
  int height() const;
  cairo_surface_t* surface() const { return surface_; }

 private:
  static std::optional<Image> from_png(std::string_view bytes);
  static std::optional<Image> from_jpeg(std::string_view bytes);
  explicit Image(cairo_surface_t* s) : surface_(s) {}
  cairo_surface_t* surface_ = nullptr;
};

class Table;

class Flow {
 public:
  Flow(cairo_t* cr, const PageSetup& setup, std::string font_family, bool dry_run, int total_pages);
  ~Flow();
  Flow(const Flow&) = delete;
  Flow& operator=(const Flow&) = delete;

  const PageSetup& setup() const { return setup_; }
  // The content box of the current page (the footer band excluded).
  double left() const { return setup_.margin_left; }
  double right() const { return setup_.width - setup_.margin_right; }
  double width() const { return right() - left(); }
  double top() const { return setup_.margin_top; }
  double bottom() const { return setup_.height - setup_.margin_bottom - setup_.footer_height; }
  // Top of the footer band.
  double footer_top() const { return bottom(); }

  double y() const { return y_; }
  void set_y(double y) { y_ = y; }
  void skip(double dy) { y_ += dy; }

  int page() const { return page_; }    // from 1
  int pages() const { return pages_; }  // 0 while pages are being counted

  // Text in the box starting at (x, y), width w (wrapping on words; w <= 0: no
  // wrapping). Returns its height; draws unless the flow is only measuring.
  double text(double x, double y, double w, std::string_view text, const TextStyle& style);
  double text_height(double w, std::string_view text, const TextStyle& style);
  double text_width(std::string_view text, const TextStyle& style);
  // Text across the content width at the cursor; breaks the page first when it
  // does not fit, then moves the cursor below it.
  void paragraph(std::string_view text, const TextStyle& style, double space_after = 0);

  void rect(double x, double y, double w, double h, std::optional<Rgb> fill, std::optional<Rgb> stroke,
            double line_width = 0.5, double radius = 0);
  // dash > 0: dashed, with dashes and gaps that long.
  void line(double x1, double y1, double x2, double y2, Rgb colour, double line_width = 0.5, double dash = 0);
  void image(const Image& img, double x, double y, double w, double h);

  // True when h points still fit between the cursor and the bottom.
  bool fits(double h) const { return y_ + h <= bottom() + 0.01; }
  // Breaks the page when h does not fit (never on a fresh page, so an
  // oversized block cannot loop).
  void ensure_space(double h);
  void page_break();

  // Runs block without drawing and without page breaks, restores the cursor,
  // and returns how far the block moved it: the height it will take.
  double measure(const std::function<void()>& block);

  // Called at the top of every page after the first, and in the footer band
  // of every page.
  std::function<void(Flow&)> continuation_header;
  std::function<void(Flow&)> footer;

  void finish();  // paints the last footer

 private:
  friend class Table;
  bool drawing() const { return !dry_run_ && measure_depth_ == 0; }
  void clip_to_body();
  void paint_footer();
  PangoLayout* prepare(double w, std::string_view text, const TextStyle& style);

  cairo_t* cr_;
  PageSetup setup_;
  std::string font_family_;
  bool dry_run_;
  int pages_;
  int page_ = 1;
  double y_;
  int measure_depth_ = 0;
  bool in_break_ = false;
  double fresh_y_ = 0;  // the cursor right after the current page's headers
  PangoLayout* layout_ = nullptr;
  Table* table_ = nullptr;  // the table whose heading repeats on a new page
};

struct PdfInfo {
  std::string title;
  std::string author;
  std::string subject;
};

// Renders a document and answers the PDF bytes. Throws std::runtime_error
// (French message) when cairo fails.
std::string render_pdf(const PageSetup& setup, const std::string& font_family, const PdfInfo& info,
                       const std::function<void(Flow&)>& body);

struct Column {
  std::string heading;
  double fraction;  // share of the content width
  Align align = Align::left;
};

struct TableStyle {
  TextStyle heading{8, true, false, {1, 1, 1}, Align::left};
  TextStyle cell{};
  Rgb heading_fill{0.2, 0.2, 0.2};
  Rgb rule{0.8, 0.8, 0.8};
  std::optional<Rgb> zebra;  // fill of every second row
  double pad_x = 4;
  double pad_y = 3;
};

// A table across the content width. While it lives, a page break repeats its
// heading at the top of the new page.
class Table {
 public:
  Table(Flow& flow, std::vector<Column> columns, TableStyle style);
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  void heading();
  // A row; keep_with_next is the height of what must stay on the same page as
  // this row (a totals block after the last line, say).
  void row(const std::vector<std::string>& cells, double keep_with_next = 0);
  double row_height(const std::vector<std::string>& cells);

 private:
  double cells_height(const std::vector<std::string>& cells, const TextStyle& style);
  std::vector<std::string> titles() const;
  void draw_row(const std::vector<std::string>& cells, const TextStyle& base, std::optional<Rgb> fill);

  Flow& flow_;
  std::vector<Column> columns_;
  TableStyle style_;
  Table* previous_;
  int rows_ = 0;
};

}  // namespace vendra::documents
