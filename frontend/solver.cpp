// vexa::Solver construction: the banner, the scan of libvexa.so's own directory for engine
// libraries, and the solver properties.
#include <dirent.h>
#include <dlfcn.h>
#include <libgen.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "engine_name.h"
#include "solver_impl.h"
#include "text_map_print.h"

namespace vexa {

namespace {

const char kVersion[] = VEXA_RELEASE;
const char kLicense[] = "VEXA is free software, distributed under the MIT License.";

// Its address is the anchor by which the library asks the loader for its own file.
const std::string banner_text = "VEXA QUBO Solver (https://vexa.example.org)";

// The directory of the file that holds banner_text; dirname works on a copy, so the
// loader's own text stays unchanged.
std::string own_directory() {
  Dl_info info{};
  if (dladdr(&banner_text, &info) == 0 || info.dli_fname == nullptr) return ".";
  std::vector<char> copy(info.dli_fname, info.dli_fname + std::char_traits<char>::length(
                                                              info.dli_fname) + 1);
  return dirname(copy.data());
}

// The entry names of directory; nullopt when it cannot be listed.
std::optional<std::vector<std::string>> list_directory(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
  closedir(dir);
  return names;
}

std::string join_sizes(const std::set<int32_t>& sizes) {
  std::string text;
  for (int32_t size : sizes) text += (text.empty() ? "" : ",") + std::to_string(size);
  return text;
}

}  // namespace

Solver::Impl& Solver::Impl::get_instance() {
  static Impl instance;
  return instance;
}

void Solver::Impl::scan() {
  std::string failure;
  {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string directory = own_directory();
    if (const auto names = list_directory(directory)) {
      for (const std::string& name : *names) {
        int32_t size = 0, bits = 0;
        if (!parse_engine_name(name, size, bits)) continue;
        installed_sizes.insert(size);
        installed_bits.insert(bits);
        installed_pairs.insert({size, bits});
      }
      if (installed_sizes.empty()) {
        failure = "No VEXA QUBO solver found.";
      } else {
        refresh_properties();
      }
    } else {
      failure = "Cannot open " + directory;
    }
  }
  // Reported after the lock is released: the exit destroys this record.
  if (!failure.empty()) exit_with_message(failure);
}

void Solver::Impl::refresh_properties() {
  properties["version"] = kVersion;
  properties["solver"] = banner_text;
  properties["license"] = kLicense;
  properties["max_size"] = std::to_string(*installed_sizes.rbegin());
  properties["max_bits"] = std::to_string(*installed_bits.rbegin());
  properties["sizes"] = join_sizes(installed_sizes);
}

Solver::Solver(bool banner) : impl(&Impl::get_instance()) {
  if (banner) std::cerr << banner_text << " Ver: " << kVersion << '\n' << kLicense << std::endl;
  impl->scan();
}

Solver::~Solver() = default;

std::string Solver::get(const std::string& key) {
  std::lock_guard<std::mutex> lock(impl->mutex);
  auto it = impl->properties.find(key);
  return it == impl->properties.end() ? std::string() : it->second;
}

void Solver::print(const std::string& separator, std::ostream& out) const {
  std::lock_guard<std::mutex> lock(impl->mutex);
  print_text_map(impl->properties, separator.empty() ? " " : separator, true, out);
}

void Solver::print(std::ostream& out, const std::string& separator) const {
  print(separator, out);
}

}  // namespace vexa
