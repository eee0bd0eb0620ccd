// Layout of the generated asset table (see tools/embedgen.cpp).
#pragma once
#include <cstddef>

namespace vendra::assets::generated {

struct Entry {
  const char* key;             // "/index.html": leading slash, forward slashes
  const unsigned char* data;   // Brotli-compressed bytes, shared between identical files
  size_t size;                 // compressed length
  size_t raw_size;             // decompressed length
};

// Sorted by key (byte order); kCount may be 0.
extern const Entry kEntries[];
extern const size_t kCount;

}  // namespace vendra::assets::generated
