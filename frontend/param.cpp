// vexa::Param: the text parameters of one solve or prepare call and the optional callback.
#include <ostream>
#include <string>

#include "text_map_print.h"
#include "vexa_records.h"

namespace vexa {

Param::Param() : impl(new Impl) {}

// The new Impl copies the map and the callback pointer, so both Params share one Callback but not
// their entries.
Param::Param(const Param& other) : impl(new Impl(*other.impl)) {}

Param& Param::operator=(const Param& other) {
  // Assigns into the existing Impl instead of replacing the pointer, so impl stays owned by this
  // Param.
  if (this != &other) *impl = *other.impl;
  return *this;
}

Param::~Param() { delete impl; }

void Param::set(const std::string& key, const std::string& value) { impl->params[key] = value; }

std::string Param::get(const std::string& key) const {
  auto it = impl->params.find(key);
  return it == impl->params.end() ? std::string() : it->second;
}

// Stores only the address; the caller must keep the Callback alive.
void Param::set(Callback& callback) { impl->callback = &callback; }

void Param::print(const std::string& option, std::ostream& out) const {
  // An empty option becomes a blank separator; true leaves out entries whose value is empty.
  print_text_map(impl->params, option.empty() ? " " : option, true, out);
}

void Param::print(std::ostream& out, const std::string& option) const { print(option, out); }

}  // namespace vexa
