// vexa::Sol and its record: the bit vector, attributes, environment and log of a solution.
#include <cstring>
#include <iomanip>
#include <ostream>
#include <string>

#include "print_option.h"
#include "text_map_print.h"
#include "vexa_records.h"

namespace vexa {

namespace {

// Formed at 64 bits so that n near the int32 limit does not overflow; a negative n gives a
// negative count for n <= -128, which the array allocation rejects.
int32_t word_count(int n) { return static_cast<int32_t>((int64_t{n} + 63) / 64); }

std::unique_ptr<uint64_t[]> zero_words(int32_t words) {
  return std::unique_ptr<uint64_t[]>(new uint64_t[words]());
}

void copy_words(uint64_t* to, const uint64_t* from, int32_t words) {
  if (words > 0) std::memcpy(to, from, static_cast<size_t>(words) * sizeof(uint64_t));
}

// An index outside 0..n-1 would reach outside the bit block: it ends the process.
void check_bit(int k, int n) {
  if (k < 0 || k >= n) {
    exit_with_message("Solution bit index " + std::to_string(k) + " out of range for " +
                      std::to_string(n) + " variables.");
  }
}

}  // namespace

// The log is opened at its end so that text written after a copy of its contents follows it.
Sol::Impl::Impl(int n_)
    : n(n_), words(word_count(n_)), bits(zero_words(words)),
      log(std::ios::in | std::ios::out | std::ios::ate) {}

Sol::Impl::Impl(const Impl& other)
    : n(other.n), words(other.words), bits(zero_words(other.words)), attrs(other.attrs),
      env(other.env), log(other.log.str(), std::ios::in | std::ios::out | std::ios::ate) {
  copy_words(bits.get(), other.bits.get(), words);
}

Sol::Impl& Sol::Impl::operator=(const Impl& other) {
  if (this == &other) return *this;
  if (words != other.words) bits = zero_words(other.words);
  n = other.n;
  words = other.words;
  copy_words(bits.get(), other.bits.get(), words);
  attrs = other.attrs;
  env = other.env;
  log.str(other.log.str());
  log.clear();
  return *this;
}

Sol::Impl::~Impl() = default;

Sol::Sol(int n) : impl(std::make_unique<Impl>(n)) { set("energy", "0"); }

Sol::Sol() : Sol(0) {}

Sol::Sol(const Sol& other) : impl(std::make_unique<Impl>(*other.impl)) {}

Sol::Sol(Sol&& other) noexcept : impl(std::move(other.impl)) {}

Sol& Sol::operator=(const Sol& other) {
  if (this != &other) *impl = *other.impl;
  return *this;
}

Sol& Sol::operator=(Sol&& other) noexcept {
  if (this != &other) impl.swap(other.impl);
  return *this;
}

Sol::~Sol() = default;

void Sol::set(int k, bool value) {
  check_bit(k, impl->n);
  const uint32_t u = static_cast<uint32_t>(k);
  const uint64_t mask = uint64_t{1} << (u % 64);
  uint64_t& word = impl->bits[u / 64];
  word = (word & ~mask) | (value ? mask : 0);
}

bool Sol::get(int k) const {
  check_bit(k, impl->n);
  const uint32_t u = static_cast<uint32_t>(k);
  return (impl->bits[u / 64] >> (u % 64)) & 1;
}

void Sol::set(const std::string& key, const std::string& value) { impl->attrs[key] = value; }

std::string Sol::get(const std::string& key) const {
  if (auto it = impl->attrs.find(key); it != impl->attrs.end()) return it->second;
  if (auto it = impl->env.find(key); it != impl->env.end()) return it->second;
  return std::string();
}

namespace {

// A blank separator means the bits follow each other with nothing between them.
void print_bits(const Sol& sol, const std::string& separator, std::ostream& out) {
  const bool spaced = separator != " ";
  for (int k = 0; k < sol.impl->n; ++k) {
    if (k > 0 && spaced) out << separator;
    out << std::setw(1) << sol.get(k);
  }
  out << std::endl;
}

}  // namespace

void Sol::print(const std::string& option, std::ostream& out) const {
  const PrintOption parsed = parse_print_option(option);
  const std::string& what = parsed.selector;
  if (what != "" && what != "sol" && what != "attrs" && what != "env" && what != "log") {
    exit_with_message("wrong sol print option \"" + option + "\".");
  }
  const bool all = what.empty();
  if (all || what == "sol") print_bits(*this, parsed.separator, out);
  if (all || what == "attrs") print_text_map(impl->attrs, parsed.separator, false, out);
  if (all || what == "env") print_text_map(impl->env, parsed.separator, false, out);
  if (all || what == "log") out << impl->log.str();
}

void Sol::print(std::ostream& out, const std::string& option) const { print(option, out); }

}  // namespace vexa
