// The symbols libvexa.so exports, read from its dynamic symbol table and demangled, against
// the intended interface: the classes of vexa.h with their records, type information and
// virtual tables, and the two helpers. A change of the exported surface shows here.
#include <cxxabi.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<char>;

// The T at offset of bytes; a file too short for it fails the test.
template <class T>
T read_at(const Bytes& bytes, size_t offset) {
  // A value-initialized T is returned after a non-fatal failure, so a short file yields zeros and
  // the scan goes on without reading past the buffer.
  T value{};
  if (offset + sizeof(T) > bytes.size()) {
    ADD_FAILURE() << "truncated ELF file";
    return value;
  }
  // memcpy copies from any byte offset, whatever the alignment of T.
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

std::string demangled(const char* name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  // Status 0 means demangling succeeded. Otherwise the raw name is kept, as for extern "C"
  // symbols. std::free on a null text does nothing.
  const std::string result = status == 0 ? text : name;
  std::free(text);
  return result;
}

// name with the standard string type written as std::string.
std::string shortened(std::string name) {
  // This is libstdc++'s C++11-ABI spelling of std::string, as the demangler prints it.
  static const std::string string_type =
      "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";
  // Every occurrence is replaced, since one signature can name the type several times.
  for (size_t at; (at = name.find(string_type)) != std::string::npos;) {
    name.replace(at, string_type.size(), "std::string");
  }
  return name;
}

// The demangled names of the defined, visible global and weak symbols of the dynamic symbol
// table of the shared object at path.
std::set<std::string> exported_symbols(const std::string& path) {
  // The whole file is read into memory. A missing file gives an empty vector, so the header read
  // reports a truncated file.
  std::ifstream in(path, std::ios::binary);
  const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
  // ElfW selects the 32- or 64-bit ELF structures that match this build.
  const auto header = read_at<ElfW(Ehdr)>(bytes, 0);
  std::set<std::string> names;
  for (size_t k = 0; k < header.e_shnum; ++k) {
    // Section headers sit at e_shoff, and e_shentsize is used as the stride between them.
    const auto section = read_at<ElfW(Shdr)>(bytes, header.e_shoff + k * header.e_shentsize);
    // Only the dynamic symbol table matters, since it holds what the dynamic linker can bind to.
    if (section.sh_type != SHT_DYNSYM) continue;
    // The dynamic symbol table's sh_link is the index of the section holding its name strings.
    const auto strings =
        read_at<ElfW(Shdr)>(bytes, header.e_shoff + section.sh_link * header.e_shentsize);
    // Entries have a fixed size, and the loop stops before any partial entry at the end.
    for (size_t at = 0; at + sizeof(ElfW(Sym)) <= section.sh_size; at += sizeof(ElfW(Sym))) {
      const auto symbol = read_at<ElfW(Sym)>(bytes, section.sh_offset + at);
      const int binding = ELF64_ST_BIND(symbol.st_info);
      // Skipped: undefined symbols, which are imports; unnamed entries; local bindings; and hidden
      // symbols. What remains is what another object can bind to.
      if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0 ||
          (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE) ||
          ELF64_ST_VISIBILITY(symbol.st_other) == STV_HIDDEN) {
        continue;
      }
      // st_name is an offset into the string section, so adding the section's file offset gives
      // the name's position in the file.
      const size_t name = strings.sh_offset + symbol.st_name;
      // The start of the name is checked to lie inside the file before it is read as a C string.
      if (name >= bytes.size()) {
        ADD_FAILURE() << "symbol name outside the file";
        continue;
      }
      names.insert(demangled(bytes.data() + name));
    }
  }
  return names;
}

TEST(Exports, LibvexaExportsItsInterfaceAndNothingElse) {
  // The expected names are written as demangled and shortened text, so they compare directly with
  // the processed export list.
  const std::set<std::string> expected = {
      "endsWith(std::string const&, std::string const&)",
      "exit_with_message(std::string const&)",
      "typeinfo for vexa::Callback",
      "typeinfo name for vexa::Callback",
      "vexa::Callback::Callback()",
      "vexa::Callback::get() const",
      "vexa::Callback::set(std::string const&)",
      "vexa::Callback::set(std::string const&, std::string const&)",
      "vexa::Callback::set(vexa::Sol const&)",
      "vexa::Callback::~Callback()",
      "vexa::MAT::MAT(unsigned int, unsigned int)",
      "vexa::MAT::MAT(vexa::MAT const&)",
      "vexa::MAT::index_out_of_range(unsigned int, unsigned int) const",
      "vexa::MAT::init_func()",
      "vexa::MAT::operator=(vexa::MAT const&)",
      "vexa::MAT::~MAT()",
      "vexa::Model::Impl::Impl(int, int)",
      "vexa::Model::Impl::operator=(vexa::Model::Impl const&)",
      "vexa::Model::Impl::~Impl()",
      "vexa::Model::Model(int, int)",
      "vexa::Model::Model(int, long, long)",
      "vexa::Model::Model(std::string const&)",
      "vexa::Model::Model(vexa::Model const&)",
      "vexa::Model::get(int, int) const",
      "vexa::Model::get(std::string const&) const",
      "vexa::Model::operator=(vexa::Model const&)",
      "vexa::Model::print(std::ostream&, std::string const&) const",
      "vexa::Model::print(std::string const&, std::ostream&) const",
      "vexa::Model::set(int, int, long)",
      "vexa::Model::set(std::string const&, std::string const&)",
      "vexa::Model::~Model()",
      "vexa::Param::Param()",
      "vexa::Param::Param(vexa::Param const&)",
      "vexa::Param::get(std::string const&) const",
      "vexa::Param::operator=(vexa::Param const&)",
      "vexa::Param::print(std::ostream&, std::string const&) const",
      "vexa::Param::print(std::string const&, std::ostream&) const",
      "vexa::Param::set(std::string const&, std::string const&)",
      "vexa::Param::set(vexa::Callback&)",
      "vexa::Param::~Param()",
      "vexa::Sol::Impl::Impl(int)",
      "vexa::Sol::Impl::Impl(vexa::Sol::Impl const&)",
      "vexa::Sol::Impl::operator=(vexa::Sol::Impl const&)",
      "vexa::Sol::Impl::~Impl()",
      "vexa::Sol::Sol()",
      "vexa::Sol::Sol(int)",
      "vexa::Sol::Sol(vexa::Sol const&)",
      "vexa::Sol::Sol(vexa::Sol&&)",
      "vexa::Sol::get(int) const",
      "vexa::Sol::get(std::string const&) const",
      "vexa::Sol::operator=(vexa::Sol const&)",
      "vexa::Sol::operator=(vexa::Sol&&)",
      "vexa::Sol::print(std::ostream&, std::string const&) const",
      "vexa::Sol::print(std::string const&, std::ostream&) const",
      "vexa::Sol::set(int, bool)",
      "vexa::Sol::set(std::string const&, std::string const&)",
      "vexa::Sol::~Sol()",
      "vexa::Solver::Solver(bool)",
      "vexa::Solver::get(std::string const&)",
      "vexa::Solver::operator()(vexa::Model const&, vexa::Param const&) const",
      "vexa::Solver::operator()(vexa::Model const&, vexa::Param const&, vexa::Sol const&) const",
      "vexa::Solver::prepare(vexa::Model const&, vexa::Param const&)",
      "vexa::Solver::print(std::ostream&, std::string const&) const",
      "vexa::Solver::print(std::string const&, std::ostream&) const",
      "vexa::Solver::release()",
      "vexa::Solver::~Solver()",
      "vexa::find_wbit(long, long)",
      "vtable for vexa::Callback",
  };
  std::set<std::string> names;
  // VEXA_LIB is the path of the built library. Each name is shortened before being compared.
  for (const std::string& name : exported_symbols(VEXA_LIB)) names.insert(shortened(name));
  std::string missing, extra;
  // Both directions are collected as text, so one failure message lists every missing and every
  // extra symbol.
  for (const std::string& name : expected) {
    if (names.count(name) == 0) missing += "\n  " + name;
  }
  for (const std::string& name : names) {
    if (expected.count(name) == 0) extra += "\n  " + name;
  }
  EXPECT_EQ(missing, "") << "interface symbols that libvexa.so does not export";
  EXPECT_EQ(extra, "") << "symbols that libvexa.so exports beyond its interface";
}

}  // namespace
