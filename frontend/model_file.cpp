// The model text file: vexa::Model's path constructor (the reader) and vexa::Model::print.
//
// Format: a header of four integers (variables n, entry count m, smallest and largest
// weight), then m entries (row, column, weight), all separated by white space. The header's
// weight range picks the element width. The reader never writes outside the matrix: a size
// or index it cannot place, or a number too large for its field, ends the process with a
// message naming the file and the entry. A short file reads quietly as far as it goes. A
// compressed file whose gunzip fails is never a model, whatever text it gave.
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <string>

#include "matrix_size.h"
#include "number_reader.h"
#include "print_option.h"
#include "text_input.h"
#include "text_map_print.h"
#include "vexa_records.h"

namespace vexa {

namespace {

[[noreturn]] void wrong_file(const std::string& path, const std::string& why) {
  exit_with_message("Wrong file (" + path + ")" + why);
}

[[noreturn]] void cannot_hold(const std::string& path, int64_t n) {
  wrong_file(path, ": " + std::to_string(n) + " variables cannot be held.");
}

// When gunzip failed, the text it gave may be cut short or altered anywhere, so that failure
// is the reason reading ends, not the text.
void check_gunzip(TextInput& in, const std::string& path) {
  if (in.close()) wrong_file(path, ": gunzip failed.");
}

struct Header {
  int64_t n, m, min, max;
};

Header read_header(TextInput& in, const std::string& path) {
  int64_t numbers[4];
  for (int64_t& number : numbers) {
    switch (read_number(in, INT64_MIN, INT64_MAX, number)) {
      case NumberRead::ok: break;
      case NumberRead::missing:
        check_gunzip(in, path);
        wrong_file(path, "");
      case NumberRead::out_of_range: wrong_file(path, ": header number out of range.");
    }
  }
  Header h{numbers[0], numbers[1], numbers[2], numbers[3]};
  uint64_t block = 0;
  if (h.n < 0 || h.n > INT32_MAX ||
      !matrix_block_bytes(static_cast<uint64_t>(h.n), find_wbit(h.min, h.max) / 8, block)) {
    cannot_hold(path, h.n);
  }
  return h;
}

// The zero model of the header's size; a matrix the system refuses to allocate is a size
// that cannot be held.
std::unique_ptr<Model::Impl> new_record(const std::string& path, int64_t n, int width) {
  try {
    return std::make_unique<Model::Impl>(static_cast<int>(n), width);
  } catch (const std::bad_alloc&) {
    cannot_hold(path, n);
  }
}

struct Entry {
  int64_t i, j, w;
};

// False at the end of the readable entries; an entry that cannot be placed ends the process.
bool read_entry(TextInput& in, const std::string& path, int64_t number, int64_t n, Entry& e) {
  const struct {
    int64_t* value;
    int64_t min, max;
  } fields[3] = {{&e.i, INT32_MIN, INT32_MAX}, {&e.j, INT32_MIN, INT32_MAX},
                 {&e.w, INT64_MIN, INT64_MAX}};
  const std::string where = ": entry " + std::to_string(number);
  for (const auto& f : fields) {
    switch (read_number(in, f.min, f.max, *f.value)) {
      case NumberRead::ok: break;
      case NumberRead::missing: return false;
      case NumberRead::out_of_range: wrong_file(path, where + " holds a number out of range.");
    }
  }
  if (e.i < 0 || e.i >= n || e.j < 0 || e.j >= n) {
    wrong_file(path, where + " (" + std::to_string(e.i) + ", " + std::to_string(e.j) +
                         ") lies outside the " + std::to_string(n) + " variables.");
  }
  return true;
}

}  // namespace

Model::Model(const std::string& path) {
  TextInput in(path);
  const Header h = read_header(in, path);
  const int width = find_wbit(h.min, h.max);
  impl = new_record(path, h.n, width);
  int64_t entries = 0;
  for (Entry e; entries < h.m && read_entry(in, path, entries + 1, h.n, e); ++entries) {
    set(static_cast<int>(e.i), static_cast<int>(e.j), e.w);
  }
  check_gunzip(in, path);
  set("size", std::to_string(h.n));
  set("bits", std::to_string(width));
}

namespace {

void write_model_text(const Model& model, std::ostream& out) {
  const int n = model.impl->n;
  int64_t count = 0;
  int64_t min = std::numeric_limits<int64_t>::max();
  int64_t max = std::numeric_limits<int64_t>::min();
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      const int64_t w = model.get(i, j);
      if (w != 0) ++count;
      if (w < min) min = w;
      if (w > max) max = w;
    }
  }
  out << n << ' ' << count << ' ' << min << ' ' << max << std::endl;
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      const int64_t w = model.get(i, j);
      if (w != 0) out << i << ' ' << j << ' ' << w << std::endl;
    }
  }
}

}  // namespace

void Model::print(const std::string& option, std::ostream& out) const {
  const PrintOption parsed = parse_print_option(option);
  if (parsed.selector.empty()) {
    write_model_text(*this, out);
  } else if (parsed.selector == "attrs") {
    print_text_map(impl->attrs, parsed.separator, false, out);
  } else {
    exit_with_message("Wrong model print option \"" + option + "\".");
  }
}

void Model::print(std::ostream& out, const std::string& option) const { print(option, out); }

}  // namespace vexa
