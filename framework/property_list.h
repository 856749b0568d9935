// The plug-in property list ("PIPL" resource) that a Windows module carries beside its code and a
// macOS bundle in its resource file: the host reads it before loading the module, so it must say
// what PluginDataEntryFunction and global set-up say. It is built from the effect's identity and
// the shared constants, never typed in by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/effect_interface.h"

namespace tavu::framework {

inline constexpr int kPropertyListResourceId = 16000;
inline constexpr int kPropertyListLanguage = 1033;  // English (United States)

// The platform a list is for: it names the entry point of that platform's code and stores its
// numbers in that platform's resource byte order.
enum class PropertyListPlatform {
  WindowsX64,  // little-endian, led by the 16-bit word the resource compiler adds; code '8664'
  MacIntel64,  // big-endian, as the Mac's resources are, with no leading word; code 'mi64'
};

// The resource bytes, header and twelve properties, padded as the host expects.
std::vector<uint8_t> BuildPropertyList(
    const EffectIdentity& identity,
    PropertyListPlatform platform = PropertyListPlatform::WindowsX64);

// Resource-compiler source that embeds `bytes` as resource type "PIPL", id 16000, language
// 1033. The data is written as 16-bit words, which a property list always fills exactly.
std::string PropertyListResourceScript(const EffectIdentity& identity,
                                       const std::vector<uint8_t>& bytes);

// A macOS resource file in the classic layout, kept in the data fork: the 256-byte header, the
// data, and the resource map, all big-endian. It holds `list` as its one resource, type 'PiPL'
// (the Mac's resource types are case-sensitive), id 16000, with no name.
std::vector<uint8_t> MacResourceFile(const std::vector<uint8_t>& list);

}  // namespace tavu::framework
