// ModelRows: a model record's weights read a row at a time, as the band stores them (the low
// 32 bits of each weight). Where the record's matrix has the layout vexa::MAT promises (element
// (i, j) at number i * mat.n + j of data, `bytes` bytes of a signed width 8, 16, 32 or 64), a
// row is read straight from the element block by its width; otherwise through mat.getter, one
// call per element. Reading never changes the record; any thread may read a record that no
// thread writes.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/vexa_records.h"

namespace BAND_NS {

class ModelRows {
 public:
  explicit ModelRows(const vexa::Model::Impl& model) : model_(model), width_(direct_width(model)) {}

  // The record's number of variables: rows and columns 0 .. n-1 are readable.
  int n() const { return model_.n; }

  // Whether rows are read straight from the element block (else through the getter).
  bool direct() const { return width_ != 0; }

  // Calls f(row) for row i (0 <= i < n), row pointing at the n weights of the row in column
  // order: const int8_t*, int16_t*, int32_t* or int64_t* into the element block, or const
  // int32_t* into `scratch` (filled through the getter) when the block cannot be read directly.
  // Convert an element with static_cast<int32_t> to get the band's stored value.
  template <typename F>
  void with_row(int i, std::vector<int32_t>& scratch, F&& f) const {
    const vexa::MAT& mat = model_.mat;
    const uint64_t first = static_cast<uint64_t>(i) * mat.n;
    switch (width_) {
      case 8: return f(reinterpret_cast<const int8_t*>(mat.data) + first);
      case 16: return f(reinterpret_cast<const int16_t*>(mat.data) + first);
      case 32: return f(reinterpret_cast<const int32_t*>(mat.data) + first);
      case 64: return f(reinterpret_cast<const int64_t*>(mat.data) + first);
      default: break;
    }
    scratch.resize(static_cast<size_t>(model_.n));
    for (int j = 0; j < model_.n; ++j) {
      scratch[j] = static_cast<int32_t>(
          static_cast<uint32_t>(mat.getter(mat, static_cast<uint32_t>(i), static_cast<uint32_t>(j))));
    }
    const int32_t* row = scratch.data();
    f(row);
  }

 private:
  // The element width when the block can be read directly, else 0.
  static int direct_width(const vexa::Model::Impl& model) {
    const vexa::MAT& mat = model.mat;
    const bool known = mat.bits == 8 || mat.bits == 16 || mat.bits == 32 || mat.bits == 64;
    if (!known || mat.bytes * 8 != mat.bits || mat.data == nullptr || model.n < 0 ||
        mat.n < static_cast<uint32_t>(model.n)) {
      return 0;
    }
    return static_cast<int>(mat.bits);
  }

  const vexa::Model::Impl& model_;
  int width_;
};

}  // namespace BAND_NS
