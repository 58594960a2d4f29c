// vexa::Model and its record: construction in memory, copies, weight and attribute access.
// The model text file (the path constructor and print) lives in model_file.cpp.
#include <string>

#include "vexa_records.h"

namespace vexa {

namespace {

// A negative count would become a huge unsigned matrix size; refuse it before the matrix
// is built.
uint32_t checked_size(int n) {
  if (n < 0) exit_with_message("Model size " + std::to_string(n) + " is negative.");
  return static_cast<uint32_t>(n);
}

}  // namespace

Model::Impl::Impl(int n_, int bits_)
    : n(n_), bits(bits_), mat(checked_size(n_), static_cast<uint32_t>(bits_)), set_count(0),
      reserved(0) {}

Model::Impl& Model::Impl::operator=(const Impl& other) {
  mat = other.mat;
  return *this;
}

Model::Impl::~Impl() = default;

Model::Model(int n, int bits) : impl(std::make_unique<Impl>(n, bits)) {
  set("size", std::to_string(n));
  set("bits", std::to_string(bits));
}

Model::Model(int n, int64_t min, int64_t max) : Model(n, find_wbit(min, max)) {}

Model::Model(const Model& other)
    : impl(std::make_unique<Impl>(other.impl->n, other.impl->bits)) {
  *impl = *other.impl;
}

Model& Model::operator=(const Model& other) {
  impl->mat = other.impl->mat;
  ++impl->set_count;
  return *this;
}

Model::~Model() = default;

namespace {

// Indices are checked as the caller's signed ints, so the message shows what was passed.
void check_index(const Model::Impl& m, int i, int j) {
  if (i < 0 || j < 0 || i >= m.n || j >= m.n) {
    exit_with_message("Model index (" + std::to_string(i) + ", " + std::to_string(j) +
                      ") out of range for " + std::to_string(m.n) + " variables.");
  }
}

}  // namespace

void Model::set(int i, int j, int64_t w) {
  check_index(*impl, i, j);
  MAT& m = impl->mat;
  m.setter(m, static_cast<uint32_t>(i), static_cast<uint32_t>(j), w);
  m.setter(m, static_cast<uint32_t>(j), static_cast<uint32_t>(i), w);
  ++impl->set_count;
}

int64_t Model::get(int i, int j) const {
  check_index(*impl, i, j);
  const MAT& m = impl->mat;
  return m.getter(m, static_cast<uint32_t>(i), static_cast<uint32_t>(j));
}

void Model::set(const std::string& key, const std::string& value) { impl->attrs[key] = value; }

std::string Model::get(const std::string& key) const {
  auto it = impl->attrs.find(key);
  return it == impl->attrs.end() ? std::string() : it->second;
}

}  // namespace vexa
