// Tests of the kit work in the current directory, as the program does; they read
// the files it writes byte by byte (little-endian numbers).
#pragma once

#include <cstddef>
#include <string>

#include "platform/scratch_dir.h"

namespace veskor::kit {

inline std::string ReadFile(const std::string& name) { return platform::ReadWholeFile(name); }
inline void WriteFile(const std::string& name, const std::string& bytes) { platform::WriteWholeFile(name, bytes); }
inline unsigned Byte(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s.at(i)); }
inline unsigned U16(const std::string& s, std::size_t i) { return Byte(s, i) | Byte(s, i + 1) << 8; }
inline unsigned U32(const std::string& s, std::size_t i) { return U16(s, i) | U16(s, i + 2) << 16; }

class ScratchDir : public platform::ScratchDir {
 public:
  ScratchDir() : platform::ScratchDir("veskor-kit") {}
};

}  // namespace veskor::kit
