/*
 * Lays out printed documents on cairo PDF surfaces with pango text, and decodes shop logos after
 * checking the size their headers declare. A Flow keeps a vertical cursor in layout units; text,
 * rectangles, lines and images are drawn only when the flow is neither a dry run nor measuring,
 * but they return or move the cursor the same either way. When content does not fit, the Flow
 * paints the page's footer, starts a page, and redraws the continuation header and the heading of
 * the Table that registered itself on it. render_pdf runs the body twice, first dry to count pages
 * and find where the content ends, then for real with that count and, for roll paper, a page cut
 * to the content.
 */
#include "documents/layout.h"

#include <cairo-pdf.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace vendra::documents {

namespace {

// The digit's value 0..15, or -1 for any other character, which parse_colour treats as a malformed
// colour.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Pango refuses invalid UTF-8 (it would print nothing); stored names may hold it.
std::string valid_utf8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
  // Invalid sequences are replaced, and the returned buffer belongs to glib, hence the copy
  // followed by g_free.
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out = fixed;
  g_free(fixed);
  return out;
}

// Cursor over an in-memory PNG for cairo's stream reader; pos counts the bytes already handed out.
struct ByteReader {
  std::string_view bytes;
  std::size_t pos = 0;
};

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<ByteReader*>(closure);
  // pos only grows by lengths checked here, so the subtraction cannot wrap; a request past the end
  // fails the read instead of supplying short data.
  if (r->bytes.size() - r->pos < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes.data() + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

// The closure is the output string render_pdf passes, so every chunk cairo writes is appended to
// the PDF bytes.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t discard_bytes(void*, const unsigned char*, unsigned int) { return CAIRO_STATUS_SUCCESS; }

std::uint32_t byte_at(std::string_view b, std::size_t at) { return std::uint8_t(b[at]); }

// Example: bytes 0x01 0x2C give 300.
std::uint32_t big_endian16(std::string_view b, std::size_t at) { return (byte_at(b, at) << 8) | byte_at(b, at + 1); }

std::uint32_t big_endian32(std::string_view b, std::size_t at) {
  return (big_endian16(b, at) << 16) | big_endian16(b, at + 2);
}

// Checked on the size a picture declares, before any pixel is decoded, so a
// tiny file cannot ask for gigabytes.
bool reasonable_size(std::uint64_t w, std::uint64_t h) {
  // With both sides at most 8192 the product fits easily in 64 bits, and && evaluates it only
  // after those checks; 4096 x 4096 = 16,777,216 passes exactly, while 8192 x 8192 passes each
  // side but fails on pixels.
  constexpr std::uint64_t kMaxSide = 8192, kMaxPixels = 16u * 1024 * 1024;
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

struct JpegFrame {
  std::uint32_t width = 0, height = 0, components = 0;
};

// The frame header (SOFn segment) of a JPEG: its size and colour components.
std::optional<JpegFrame> jpeg_frame(std::string_view b) {
  // A JPEG must open with the SOI marker FF D8.
  if (b.size() < 4 || byte_at(b, 0) != 0xFF || byte_at(b, 1) != 0xD8) return std::nullopt;
  std::size_t at = 2;
  // Each segment needs at least its marker and a two-byte length.
  while (at + 4 <= b.size()) {
    if (byte_at(b, at) != 0xFF) return std::nullopt;
    const std::uint32_t marker = byte_at(b, at + 1);
    // Stepping one byte makes the second FF the start of the next marker.
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // TEM (01), RST0..RST7 and SOI carry no length field, so only their two marker bytes are
    // skipped.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // segments without a length
      at += 2;
      continue;
    }
    // The image data (SOS) or its end before any frame header: not a picture.
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;
    // The length counts its own two bytes but not the marker, hence the next segment starts at at
    // + 2 + length.
    const std::size_t length = big_endian16(b, at + 2);
    // SOF0..SOF15, except DHT (C4), JPG (C8) and DAC (CC) which share the range.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (length < 8 || at + 10 > b.size()) return std::nullopt;
      // A frame header holds the precision at at+4, the height at at+5, the width at at+7 and the
      // component count at at+9, which the check above guarantees is inside the data.
      return JpegFrame{big_endian16(b, at + 7), big_endian16(b, at + 5), byte_at(b, at + 9)};
    }
    // A length under 2 cannot even cover its own field, so the data is refused.
    if (length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

// The 8-bit RGB pixels of a decoded picture as a cairo surface (an alpha
// channel, which a JPEG never has, is dropped); null when it cannot be made.
cairo_surface_t* rgb_surface(GdkPixbuf* pixbuf) {
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  // Checked again on the decoded size, which need not match what the header declared.
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      channels < 3 || !reasonable_size(w, h))
    return nullptr;
  // RGB24 stores each pixel as a native 32-bit word with red in bits 16..23 and the top byte
  // unused.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  // cairo requires a flush before its pixel data is written directly and mark_dirty afterwards.
  cairo_surface_flush(s);
  const guchar* from = gdk_pixbuf_read_pixels(pixbuf);
  unsigned char* to = cairo_image_surface_get_data(s);
  const int to_stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    // Each side is walked with its own stride, since either may pad its rows.
    const guchar* p = from + static_cast<std::size_t>(y) * stride;
    auto* q = reinterpret_cast<std::uint32_t*>(to + static_cast<std::size_t>(y) * to_stride);
    // Example: source bytes 0x12 0x34 0x56 become 0x00123456; stepping by channels skips a fourth
    // (alpha) byte.
    for (int x = 0; x < w; ++x, p += channels) q[x] = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
  }
  cairo_surface_mark_dirty(s);
  return s;
}

void set_source(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  if (r <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  // The radius is clamped so opposite corners never overlap: w 10, h 6, r 5 gives r 3.
  r = std::min({r, w / 2, h / 2});
  // A new sub-path keeps the first arc from being joined to the current point; corners go
  // clockwise from the top right.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

Rgb parse_colour(std::string_view text, Rgb fallback) {
  if (text.empty() || text[0] != '#') return fallback;
  std::string_view hex = text.substr(1);
  if (hex.size() != 3 && hex.size() != 6) return fallback;
  int v[6];
  for (std::size_t i = 0; i < hex.size(); ++i)
    if ((v[i] = hex_value(hex[i])) < 0) return fallback;
  // Each short digit is doubled: a * 17 = 0xaa = 170, so "#a0f" gives (170/255, 0, 1).
  if (hex.size() == 3) return {v[0] * 17 / 255.0, v[1] * 17 / 255.0, v[2] * 17 / 255.0};
  // Example: "#336699" gives (51, 102, 153) / 255, that is (0.2, 0.4, 0.6).
  return {(v[0] * 16 + v[1]) / 255.0, (v[2] * 16 + v[3]) / 255.0, (v[4] * 16 + v[5]) / 255.0};
}

PageSetup paper_mm(double width_mm, double height_mm, double top_mm, double sides_mm, double bottom_mm,
                   double scale) {
  // Millimetres are turned into layout units, which render_pdf later multiplies by scale: at scale
  // 0.5, 100 mm becomes 566.93 units and prints as 283.46 points, 100 mm again.
  const double unit = kPointsPerMm / scale;
  PageSetup s;
  s.width = width_mm * unit;
  s.height = height_mm * unit;
  s.margin_top = top_mm * unit;
  s.margin_left = s.margin_right = sides_mm * unit;
  s.margin_bottom = bottom_mm * unit;
  s.scale = scale;
  return s;
}

PageSetup a4_portrait(double top_mm, double sides_mm, double bottom_mm) {
  // At scale 1, 210 mm gives the 595.28-point default width of PageSetup.
  return paper_mm(210, 297, top_mm, sides_mm, bottom_mm);
}

// ---- Image -------------------------------------------------------------------

std::optional<Image> Image::decode(std::string_view bytes) {
  // from_png rejects anything without the PNG signature cheaply, so other data falls through to
  // the JPEG path.
  if (auto png = from_png(bytes)) return png;
  return from_jpeg(bytes);
}

std::optional<Image> Image::from_png(std::string_view bytes) {
  // A PNG starts with its 8-byte signature and then the IHDR chunk, which
  // declares the size.
  static constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};
  // 33 bytes are the 8-byte signature plus an IHDR chunk (length, type, 13 bytes of data, CRC);
  // width and height sit at offsets 16 and 20.
  if (bytes.size() < 33 || bytes.substr(0, 8) != kSignature || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  if (!reasonable_size(big_endian32(bytes, 16), big_endian32(bytes, 20))) return std::nullopt;

  ByteReader reader{bytes};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read_bytes, &reader);
  // On failure cairo still returns an error surface, which must be destroyed.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  return Image(s);
}

std::optional<Image> Image::from_jpeg(std::string_view bytes) {
  const std::optional<JpegFrame> frame = jpeg_frame(bytes);
  if (!frame || !reasonable_size(frame->width, frame->height)) return std::nullopt;

  // The JPEG decoder only: gdk-pixbuf would otherwise also take SVG and the
  // other formats a logo upload refuses.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("jpeg", nullptr);
  // Null when no JPEG loader is available.
  if (!loader) return std::nullopt;
  const bool written =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);  // always closed, even after a failed write
  // The pixbuf is taken only when both writing and closing succeeded.
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  cairo_surface_t* s = pixbuf ? rgb_surface(pixbuf) : nullptr;
  g_object_unref(loader);  // and the pixbuf it owns
  if (!s) return std::nullopt;

  // The PDF then holds the original file, smaller than its pixels. Only for
  // grey or RGB pictures of the size decoded: a CMYK JPEG comes out with
  // inverted colours in some readers, so it goes in as decoded pixels.
  if ((frame->components == 1 || frame->components == 3) &&
      frame->width == std::uint32_t(cairo_image_surface_get_width(s)) &&
      frame->height == std::uint32_t(cairo_image_surface_get_height(s))) {
    // The surface owns the copy and frees it with g_free when the mime data is dropped; if
    // attaching fails, the copy is freed here instead.
    auto* copy = static_cast<unsigned char*>(g_memdup2(bytes.data(), bytes.size()));
    if (cairo_surface_set_mime_data(s, CAIRO_MIME_TYPE_JPEG, copy, bytes.size(), g_free, copy) != CAIRO_STATUS_SUCCESS)
      g_free(copy);
  }
  return Image(s);
}

// The moved-from image is left holding null, so its destructor releases nothing.
Image::Image(Image&& other) noexcept : surface_(std::exchange(other.surface_, nullptr)) {}

Image& Image::operator=(Image&& other) noexcept {
  if (this != &other) {
    // The current surface is released before another is taken over; the self-check keeps a
    // self-move from destroying the surface it keeps.
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = std::exchange(other.surface_, nullptr);
  }
  return *this;
}

Image::~Image() {
  if (surface_) cairo_surface_destroy(surface_);
}

int Image::width() const { return cairo_image_surface_get_width(surface_); }
int Image::height() const { return cairo_image_surface_get_height(surface_); }

// ---- Flow --------------------------------------------------------------------

Flow::Flow(cairo_t* cr, const PageSetup& setup, std::string font_family, bool dry_run, int total_pages)
    : cr_(cr),
      setup_(setup),
      font_family_(std::move(font_family)),
      dry_run_(dry_run),
      pages_(total_pages),
      y_(setup.margin_top),
      fresh_y_(setup.margin_top) {
  // One layout serves every text call of this flow; prepare reconfigures it each time.
  layout_ = pango_cairo_create_layout(cr_);
  clip_to_body();
}

Flow::~Flow() { g_object_unref(layout_); }

// The body never paints over the footer band, even with a block taller than
// the page.
void Flow::clip_to_body() {
  // The clip ends at bottom(): with a page 841.89 high, a bottom margin of 28 and a footer band of
  // 20, body drawing stops at 793.89.
  cairo_reset_clip(cr_);
  cairo_rectangle(cr_, 0, 0, setup_.width, bottom());
  cairo_clip(cr_);
}

void Flow::paint_footer() {
  if (!footer) return;
  const double saved = y_;
  cairo_save(cr_);
  // The clip is lifted for the footer band, and cairo_restore brings the body clip back because
  // the clip is part of the saved state.
  cairo_reset_clip(cr_);
  y_ = footer_top();
  footer(*this);
  cairo_restore(cr_);
  y_ = saved;
}

PangoLayout* Flow::prepare(double w, std::string_view text, const TextStyle& style) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font_family_.c_str());
  pango_font_description_set_weight(desc, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, style.italic ? PANGO_STYLE_OBLIQUE : PANGO_STYLE_NORMAL);
  // Absolute size: one pango device unit is one PDF point, whatever the
  // context's resolution.
  pango_font_description_set_absolute_size(desc, style.size * PANGO_SCALE);
  pango_layout_set_font_description(layout_, desc);
  pango_font_description_free(desc);

  // -1 turns wrapping off, so text_width measures a single unbroken line.
  pango_layout_set_width(layout_, w > 0 ? static_cast<int>(w * PANGO_SCALE) : -1);
  pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout_, style.align == Align::center  ? PANGO_ALIGN_CENTER
                                      : style.align == Align::right ? PANGO_ALIGN_RIGHT
                                                                    : PANGO_ALIGN_LEFT);
  const std::string valid = valid_utf8(text);
  pango_layout_set_text(layout_, valid.c_str(), static_cast<int>(valid.size()));
  return layout_;
}

double Flow::text(double x, double y, double w, std::string_view text, const TextStyle& style) {
  PangoLayout* layout = prepare(w, text, style);
  int pw = 0, ph = 0;
  pango_layout_get_size(layout, &pw, &ph);
  // The height is returned even when nothing is drawn, so dry runs and measuring move the cursor
  // exactly as the real run does.
  if (drawing()) {
    set_source(cr_, style.colour);
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout);
  }
  // Pango units to points: 11264 / 1024 = 11.
  return static_cast<double>(ph) / PANGO_SCALE;
}

double Flow::text_height(double w, std::string_view text, const TextStyle& style) {
  int pw = 0, ph = 0;
  pango_layout_get_size(prepare(w, text, style), &pw, &ph);
  return static_cast<double>(ph) / PANGO_SCALE;
}

double Flow::text_width(std::string_view text, const TextStyle& style) {
  int pw = 0, ph = 0;
  pango_layout_get_size(prepare(-1, text, style), &pw, &ph);
  return static_cast<double>(pw) / PANGO_SCALE;
}

void Flow::paragraph(std::string_view text, const TextStyle& style, double space_after) {
  // Measured first so the page breaks before anything is drawn.
  ensure_space(text_height(width(), text, style));
  y_ += this->text(left(), y_, width(), text, style) + space_after;
}

void Flow::rect(double x, double y, double w, double h, std::optional<Rgb> fill, std::optional<Rgb> stroke,
                double line_width, double radius) {
  if (!drawing()) return;
  rounded_rect(cr_, x, y, w, h, radius);
  if (fill) {
    set_source(cr_, *fill);
    // fill_preserve keeps the path for the stroke that follows.
    if (stroke)
      cairo_fill_preserve(cr_);
    else
      cairo_fill(cr_);
  }
  if (stroke) {
    set_source(cr_, *stroke);
    cairo_set_line_width(cr_, line_width);
    cairo_stroke(cr_);
  }
}

void Flow::line(double x1, double y1, double x2, double y2, Rgb colour, double line_width, double dash) {
  if (!drawing()) return;
  set_source(cr_, colour);
  cairo_set_line_width(cr_, line_width);
  // A single dash value gives dashes and gaps of equal length; the dash is cleared afterwards so
  // later strokes are solid.
  cairo_set_dash(cr_, &dash, dash > 0 ? 1 : 0, 0);
  cairo_move_to(cr_, x1, y1);
  cairo_line_to(cr_, x2, y2);
  cairo_stroke(cr_);
  cairo_set_dash(cr_, nullptr, 0, 0);
}

void Flow::image(const Image& img, double x, double y, double w, double h) {
  if (!drawing() || img.width() <= 0 || img.height() <= 0) return;
  cairo_save(cr_);
  cairo_translate(cr_, x, y);
  // The picture's pixel grid is scaled onto the box: 200 pixels into 100 units gives 0.5; save and
  // restore undo the transform and source.
  cairo_scale(cr_, w / img.width(), h / img.height());
  cairo_set_source_surface(cr_, img.surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void Flow::ensure_space(double h) {
  // Nothing gained by breaking a page that holds only its header: an
  // oversized block is drawn there (and clipped) instead of looping.
  if (measure_depth_ > 0 || in_break_ || fits(h) || y_ <= fresh_y_ + 0.01) return;
  page_break();
}

// Order matters: the finished page gets its footer before it is emitted, and in_break_ keeps the
// header and table heading from triggering a nested break; fresh_y_ then records where the body
// resumes.
void Flow::page_break() {
  paint_footer();
  if (!dry_run_) cairo_show_page(cr_);
  ++page_;
  y_ = top();
  in_break_ = true;
  if (continuation_header) continuation_header(*this);
  if (table_) table_->heading();
  in_break_ = false;
  fresh_y_ = y_;
}

// The depth counter lets measures nest; while it is above zero nothing draws and no page breaks,
// so the cursor's movement is the block's full height.
double Flow::measure(const std::function<void()>& block) {
  const double start = y_;
  ++measure_depth_;
  block();
  --measure_depth_;
  const double moved = y_ - start;
  y_ = start;
  return moved;
}

void Flow::finish() { paint_footer(); }

// ---- render_pdf --------------------------------------------------------------

std::string render_pdf(const PageSetup& setup, const std::string& font_family, const PdfInfo& info,
                       const std::function<void(Flow&)>& body) {
  // Result of one pass: its page count and where the body left the cursor.
  struct Run {
    int pages = 0;
    double end_y = 0;  // where the body left the cursor on the last page
  };
  auto run = [&](const PageSetup& page, bool dry, int pages, std::string* out) {
    // The PDF page is the layout size times scale, in points, and the context is scaled so the
    // body works in layout units.
    const double w = page.width * page.scale, h = page.height * page.scale;
    cairo_surface_t* surface = dry ? cairo_pdf_surface_create_for_stream(discard_bytes, nullptr, w, h)
                                   : cairo_pdf_surface_create_for_stream(append_bytes, out, w, h);
    if (!dry) {
      cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, valid_utf8(info.title).c_str());
      cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, valid_utf8(info.author).c_str());
      cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_SUBJECT, valid_utf8(info.subject).c_str());
      cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Vendra");
    }
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, page.scale, page.scale);
    Run done;
    {
      // Scoped so the flow releases its pango layout before the context is destroyed.
      Flow flow(cr, page, font_family, dry, pages);
      body(flow);
      done.end_y = flow.y();
      flow.finish();
      done.pages = flow.page();
    }
    // The context's status is read before it is destroyed, and the surface's after finishing
    // catches errors raised while writing.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error(std::string("Échec du rendu PDF : ") + cairo_status_to_string(status));
    return done;
  };
  // The counting pass gets 0 pages, which is what Flow::pages reports while counting.
  const Run counted = run(setup, true, 0, nullptr);
  PageSetup page = setup;
  if (setup.fit_height && counted.pages == 1)
    page.height = std::min(setup.height, counted.end_y + setup.margin_bottom + setup.footer_height);
  std::string pdf;
  run(page, false, counted.pages, &pdf);
  return pdf;
}

// ---- Table -------------------------------------------------------------------

Table::Table(Flow& flow, std::vector<Column> columns, TableStyle style)
    : flow_(flow), columns_(std::move(columns)), style_(style), previous_(flow.table_) {
  // Registers as the table whose heading repeats on a new page, remembering the previous one so a
  // nested table restores it in the destructor.
  flow_.table_ = this;
}

Table::~Table() { flow_.table_ = previous_; }

void Table::draw_row(const std::vector<std::string>& cells, const TextStyle& base, std::optional<Rgb> fill) {
  // The row is as tall as its tallest cell; the fill goes first so text lies on it, cells beyond
  // the columns are ignored and missing cells leave their column blank.
  const double h = cells_height(cells, base);
  const double y = flow_.y();
  if (fill) flow_.rect(flow_.left(), y, flow_.width(), h, fill, std::nullopt);
  double x = flow_.left();
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const double w = columns_[i].fraction * flow_.width();
    TextStyle st = base;
    st.align = columns_[i].align;
    if (i < cells.size()) flow_.text(x + style_.pad_x, y + style_.pad_y, w - 2 * style_.pad_x, cells[i], st);
    x += w;
  }
  flow_.skip(h);
}

double Table::cells_height(const std::vector<std::string>& cells, const TextStyle& style) {
  double h = 0;
  for (std::size_t i = 0; i < columns_.size() && i < cells.size(); ++i) {
    const double w = columns_[i].fraction * flow_.width() - 2 * style_.pad_x;
    h = std::max(h, flow_.text_height(w, cells[i], style));
  }
  // A row of empty cells still takes one line of height.
  if (h == 0) h = flow_.text_height(0, " ", style);
  return h + 2 * style_.pad_y;
}

double Table::row_height(const std::vector<std::string>& cells) { return cells_height(cells, style_.cell); }

std::vector<std::string> Table::titles() const {
  std::vector<std::string> out;
  for (const Column& c : columns_) out.push_back(c.heading);
  return out;
}

void Table::heading() {
  const std::vector<std::string> heads = titles();
  const double h = cells_height(heads, style_.heading);
  // A heading alone at the foot of a page is useless: keep it with one row.
  flow_.ensure_space(h + row_height({" "}));
  draw_row(heads, style_.heading, style_.heading_fill);
}

void Table::row(const std::vector<std::string>& cells, double keep_with_next) {
  flow_.ensure_space(row_height(cells) + keep_with_next);
  // rows_ counts from 0, so the zebra fill falls on the second, fourth and later rows.
  const std::optional<Rgb> fill = (style_.zebra && rows_ % 2 == 1) ? style_.zebra : std::nullopt;
  draw_row(cells, style_.cell, fill);
  // A rule is drawn under each row at the cursor just moved below it.
  flow_.line(flow_.left(), flow_.y(), flow_.right(), flow_.y(), style_.rule, 0.4);
  ++rows_;
}

}  // namespace vendra::documents
