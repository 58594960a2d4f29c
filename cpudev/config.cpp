// The configured device set: environment variables and what the host reports about itself.
#include "config.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "cpudev_stats.h"

namespace cpudev {
namespace {

std::atomic<int> configured_count{1};
std::atomic<uint64_t> configured_memory{0};
std::atomic<int> configured_occupancy{0};
std::atomic<int> configured_no_image{-1};
std::once_flag loaded;

// A multiprocessor holds at most 1024 threads, so never more than 1024 blocks.
constexpr int kMaxResidentBlocks = 1024;

// A whole non-negative decimal number, or fallback when text is absent or anything else.
uint64_t env_number(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text < '0' || *text > '9') return fallback;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return fallback;
  return value;
}

uint64_t physical_memory() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return uint64_t(1) << 34;
  return uint64_t(pages) * uint64_t(page_size);
}

void load() {
  uint64_t count = env_number("VEXA_CPUDEV_GPUS", 1);
  configured_count = count > uint64_t(kMaxDevices) ? kMaxDevices : int(count);
  configured_memory = env_number("VEXA_CPUDEV_MEMORY", physical_memory());
  const uint64_t occupancy = env_number("VEXA_CPUDEV_OCCUPANCY", 0);
  configured_occupancy = occupancy > uint64_t(kMaxResidentBlocks) ? kMaxResidentBlocks
                                                                   : int(occupancy);
  const uint64_t no_image = env_number("VEXA_CPUDEV_NO_IMAGE", uint64_t(kMaxDevices));
  configured_no_image = no_image >= uint64_t(kMaxDevices) ? -1 : int(no_image);
}

void ensure_loaded() { std::call_once(loaded, load); }

// cpufreq gives kHz directly; /proc/cpuinfo (x86) gives MHz.
int read_clock_khz() {
  if (FILE* f = std::fopen("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "r")) {
    long khz = 0;
    bool ok = std::fscanf(f, "%ld", &khz) == 1 && khz > 0;
    std::fclose(f);
    if (ok) return int(khz);
  }
  if (FILE* f = std::fopen("/proc/cpuinfo", "r")) {
    char line[256];
    double mhz = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::strncmp(line, "cpu MHz", 7) == 0) {
        const char* colon = std::strchr(line, ':');
        if (colon != nullptr) mhz = std::atof(colon + 1);
        break;
      }
    }
    std::fclose(f);
    if (mhz > 0) return int(mhz * 1000);
  }
  return 1000000;
}

}  // namespace

int device_count() {
  ensure_loaded();
  return configured_count;
}

uint64_t device_memory() {
  ensure_loaded();
  return configured_memory;
}

int host_threads() {
  // Read once: the count comes from a file of the system, and every survey asks for it.
  static const int count = [] {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : int(n);
  }();
  return count;
}

int multiprocessors() {
  const int devices = device_count();
  const int n = devices > 0 ? host_threads() / devices : host_threads();
  return n < 1 ? 1 : n;
}

int occupancy_limit() {
  ensure_loaded();
  return configured_occupancy;
}

int no_image_device() {
  ensure_loaded();
  return configured_no_image;
}

int host_clock_khz() {
  static const int khz = read_clock_khz();
  return khz;
}

void reload_config() {
  ensure_loaded();
  load();
}

}  // namespace cpudev
