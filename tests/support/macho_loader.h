// Loads a macOS x86_64 bundle into this Linux x86_64 process so that tests can run the code that
// ships: the bundle's own instructions, its own C++ runtime and exceptions. It is a test tool, not
// a feature of the simulated host, and it is strict: whatever it does not handle it refuses,
// naming it, rather than guessing.
//
// It maps the segments with their protections, applies LC_DYLD_INFO(_ONLY)'s rebases and binds
// (lazy ones too, at load), binds each libSystem import to this machine's C library or to a shim
// where the two differ, registers the bundle's unwind information with this machine's unwinder,
// runs the bundle's initialisers and finds its exports. What it refuses: another file type or
// cpu, chained fixups and any load command, opcode or fix-up type it does not know, a fix-up in a
// read-only segment, an import it does not provide, thread-local variables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/macho_file.h"

namespace tavu::testing {

class MachOImage {
 public:
  // Throws std::runtime_error naming the file and what it refuses or what is damaged.
  explicit MachOImage(const std::string& path);
  explicit MachOImage(const MachOFile& file);
  // Deletes the pthread keys the bundle created, runs its terminators, deregisters its unwind
  // information and unmaps it.
  ~MachOImage();
  MachOImage(const MachOImage&) = delete;
  MachOImage& operator=(const MachOImage&) = delete;

  // The address of the exported C function `name` (without the leading underscore the file
  // gives it), or nullptr.
  void* Symbol(const std::string& name) const;

  // Where the image lies in memory.
  const uint8_t* begin() const { return base_; }
  std::size_t size() const { return size_; }
  // The pthread keys the bundle has created so far (deleted at unload).
  std::size_t KeyCount() const;

 private:
  void Load(const MachOFile& file);
  void Unload();

  std::string name_;
  uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
  uint8_t* ehFrame_ = nullptr;  // the unwind entries registered, inside the mapping
  std::vector<std::pair<std::string, uint64_t>> exports_;
  std::vector<void (*)()> terminators_;
};

// Makes hostsim::Module open Mach-O files through MachOImage (other files still go to this
// machine's loader). Only the test executables that run the bundles call it.
void InstallMachOModuleOpener();

}  // namespace tavu::testing
