// gzip files for tests: compressed by gzip, or built around one stored block.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_dir.h"

// Compresses text with gzip into name in dir (through a plain file name, then renamed, so
// the name may hold any character); returns its path.
inline std::string write_gz(const TempDir& dir, const std::string& name, const std::string& text) {
  dir.write("plain.txt", text);
  const std::string command = "gzip -c " + dir.file("plain.txt") + " > " + dir.file("plain.gz");
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "gzip failed";
  std::filesystem::rename(dir.file("plain.gz"), dir.file(name));
  return dir.file(name);
}

// The CRC-32 that gzip's trailer holds.
inline uint32_t gzip_crc(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline void append_le(std::string& bytes, uint32_t value, int count) {
  for (int k = 0; k < count; ++k) bytes += static_cast<char>((value >> (8 * k)) & 0xFF);
}

// Where stored_gz puts the text.
constexpr std::size_t stored_text_offset = 15;

// The gzip file of text (at most 65535 bytes) in one stored deflate block: the compressed
// data holds the text as it is from byte stored_text_offset on, so a test can alter a known
// character of it whatever gzip's compressor would have made.
inline std::string stored_gz(const std::string& text) {
  std::string bytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  bytes += '\x01';  // the last block, stored
  append_le(bytes, static_cast<uint32_t>(text.size()), 2);
  append_le(bytes, static_cast<uint32_t>(~text.size()), 2);
  bytes += text;
  append_le(bytes, gzip_crc(text), 4);
  append_le(bytes, static_cast<uint32_t>(text.size()), 4);
  return bytes;
}
