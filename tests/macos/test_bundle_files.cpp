// The macOS bundles as the host finds them on disk, checked file by file: the
// bundle's layout and Info.plist, the Mach-O file's header, build version,
// exports, libraries and imports, its protections, symbols, unwind table and
// ad-hoc signature, and the property list in its resource file. Each check is
// also run on copies made wrong on purpose, so that none of them can pass
// whatever the file holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/macho_file.h"
#include "tests/support/pipl_reader.h"
#include "tests/support/sha256.h"

namespace fs = std::filesystem;
using tavu::testing::MachOFile;
using tavu::testing::ReadFileBytes;
namespace macho = tavu::testing::macho;

namespace {

const char *const kNames[] = {"Mixara", "Chanweave", "Lumaguard", "Tintmap"};

struct Bundle {
  std::string name;
  std::vector<std::string> files;  // below the .plugin folder
  std::string plist;
  std::vector<uint8_t> exe;
  std::vector<uint8_t> rsrc;
  std::vector<uint8_t> windowsList;  // the Windows property list of the same effect
};

Bundle Load(const std::string &name) {
  Bundle b;
  b.name = name;
  const fs::path dir = fs::path(TAVU_MACOS_BUNDLES) / (name + ".plugin");
  for (const auto &entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_directory()) b.files.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(b.files.begin(), b.files.end());
  const auto plist = ReadFileBytes((dir / "Contents/Info.plist").string());
  b.plist.assign(plist.begin(), plist.end());
  b.exe = ReadFileBytes((dir / "Contents/MacOS" / name).string());
  b.rsrc = ReadFileBytes((dir / "Contents/Resources" / (name + ".rsrc")).string());
  b.windowsList = ReadFileBytes(std::string(TAVU_PIPL_DIR) + "/" + name + ".pipl");
  return b;
}

std::string PlistValue(const std::string &plist, const std::string &key) {
  std::smatch m;
  const std::regex re("<key>" + key + "</key>\\s*<string>([^<]*)</string>");
  return std::regex_search(plist, m, re) ? m[1].str() : "";
}

uint32_t BigEndian32(const std::vector<uint8_t> &b, std::size_t at) {
  return tavu::testing::BigEndian(b, at, 4);
}
uint32_t Little32(const std::vector<uint8_t> &b, std::size_t at) {
  return tavu::testing::LittleEndian(b, at, 4);
}

// Every symbol name in the libSystem stub the bundles link against.
const std::set<std::string> &StubSymbols() {
  static const std::set<std::string> symbols = [] {
    std::set<std::string> out;
    const auto text = ReadFileBytes(TAVU_MACOS_LIBSYSTEM_STUB);
    std::string token;
    for (const uint8_t c : text) {
      if (std::strchr(" \t\r\n,[]'", c) == nullptr) {
        token += static_cast<char>(c);
      } else if (!token.empty()) {
        out.insert(token);
        token.clear();
      }
    }
    return out;
  }();
  return symbols;
}

using Faults = std::vector<std::string>;

void CheckPlistAndLayout(const Bundle &b, Faults *f) {
  const std::vector<std::string> layout = {"Contents/Info.plist", "Contents/MacOS/" + b.name,
                                           "Contents/Resources/" + b.name + ".rsrc"};
  if (b.files != layout) f->push_back("layout: the bundle holds other files");
  const std::pair<const char *, std::string> wanted[] = {{"CFBundlePackageType", "eFKT"},
                                                         {"CFBundleExecutable", b.name},
                                                         {"CFBundleShortVersionString", "3.0"},
                                                         {"CFBundleVersion", "3.0"},
                                                         {"LSMinimumSystemVersion", "11.0"}};
  for (const auto &[key, value] : wanted) {
    if (PlistValue(b.plist, key) != value) f->push_back(std::string("Info.plist: ") + key);
  }
  if (PlistValue(b.plist, "CFBundleIdentifier").empty()) f->push_back("Info.plist: identifier");
}

void CheckHeaderAndLinks(const Bundle &b, const MachOFile &m, Faults *f) {
  if (m.cputype() != macho::kCpuX86_64 || m.filetype() != macho::kBundle) {
    f->push_back("header: not an x86_64 bundle");
  }
  const auto &v = m.BuildVersion();
  const std::string minos =
      std::to_string(v.minos >> 16) + "." + std::to_string(v.minos >> 8 & 0xFF);
  if (!v.present || v.platform != macho::kPlatformMacos ||
      minos != PlistValue(b.plist, "LSMinimumSystemVersion")) {
    f->push_back("build version: " + minos + " against the Info.plist's minimum");
  }
  std::vector<std::string> exports;
  for (const auto &e : m.Exports()) exports.push_back(e.name);
  std::sort(exports.begin(), exports.end());
  if (exports != std::vector<std::string>{"_EffectMain", "_PluginDataEntryFunction"}) {
    f->push_back("exports: not exactly the two entry points");
  }
  if (m.Libraries() != std::vector<std::string>{"/usr/lib/libSystem.B.dylib"}) {
    f->push_back("libraries: not libSystem alone");
  }
  for (const auto &bind : m.Binds()) {
    // The C++ runtime is linked in: the host's process may hold another one, or
    // none.
    const bool cxxRuntime = bind.symbol.rfind("__Z", 0) == 0 ||
                            bind.symbol.rfind("___cxa", 0) == 0 ||
                            bind.symbol.rfind("___gxx", 0) == 0;
    if (bind.library != 1 || cxxRuntime || StubSymbols().count(bind.symbol) == 0) {
      f->push_back("imports: " + bind.symbol);
    }
  }
}

void CheckProtectionsAndSymbols(const MachOFile &m, Faults *f) {
  const auto &segments = m.Segments();
  for (const auto &s : segments) {
    const uint32_t wx = macho::kProtWrite | macho::kProtExecute;
    if ((s.initprot & wx) == wx || (s.maxprot & wx) == wx) {
      f->push_back("protections: " + s.name + " is writable and executable");
    }
  }
  // A fix-up in a segment mapped read-only would need the text made writable at
  // load.
  const auto fixedUp = [&](uint32_t segment) {
    if (!(segments[segment].initprot & macho::kProtWrite)) {
      f->push_back("text relocations: a fix-up in " + segments[segment].name);
    }
  };
  for (const auto &r : m.Rebases()) fixedUp(r.segment);
  for (const auto &b : m.Binds()) fixedUp(b.segment);
  for (const auto &s : m.Symbols()) {
    const bool stab = s.type & 0xE0, external = s.type & 0x01;
    if (stab || !external) f->push_back("symbols: a local symbol " + s.name);
  }
}

// Every unwind entry that defers to DWARF must name the FDE of its own function, and every
// function with an FDE must have an entry: an entry that points elsewhere, or none, sends an
// exception through the wrong frame description, or into std::terminate, on a Mac.
void CheckUnwind(const MachOFile& m, Faults* f) {
  if (m.FindSection("__TEXT", "__unwind_info") == nullptr) {
    return f->push_back("unwind: no __unwind_info");
  }
  uint64_t base = 0;  // the image's start, where __TEXT maps the Mach-O header
  for (const auto& s : m.Segments()) {
    if (s.name == "__TEXT") base = s.vmaddr;
  }
  const auto entries = m.CompactUnwind().entries;
  std::map<uint64_t, const tavu::testing::MachOEhFrameEntry*> fdes;  // by offset
  const auto ehFrame = m.EhFrame();
  for (const auto& e : ehFrame) {
    if (!e.cie) fdes[e.offset] = &e;
  }
  for (const auto& e : entries) {
    if ((e.encoding & 0x0F000000) != 0x04000000) continue;
    const auto fde = fdes.find(e.encoding & 0x00FFFFFF);
    if (fde == fdes.end()) {
      f->push_back("unwind: a DWARF entry points outside __eh_frame's FDEs");
    } else if (fde->second->function != base + e.start) {
      f->push_back("unwind: a DWARF entry points at another function's FDE");
    }
  }
  for (const auto& [offset, fde] : fdes) {
    const auto covering = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
      return base + e.start <= fde->function && fde->function < base + e.end;
    });
    if (covering == entries.end() || covering->encoding == 0) {
      f->push_back("unwind: a function with an FDE has no unwind entry");
    }
  }
}

// The ad-hoc signature: a code directory whose page hashes are those of the
// file as it is.
void CheckSignature(const MachOFile &m, Faults *f) {
  const auto &sig = m.CodeSignature();
  const auto &bytes = m.bytes();
  if (!sig.present || uint64_t{sig.dataoff} + sig.datasize > bytes.size()) {
    return f->push_back("signature: none");
  }
  const std::vector<uint8_t> blob(bytes.begin() + sig.dataoff,
                                  bytes.begin() + sig.dataoff + sig.datasize);
  try {
    if (BigEndian32(blob, 0) != 0xFADE0CC0) return f->push_back("signature: no super blob");
    for (uint32_t i = 0, n = BigEndian32(blob, 8); i < n; ++i) {
      const uint32_t at = BigEndian32(blob, 12 + 8 * i + 4);
      if (BigEndian32(blob, at) != 0xFADE0C02) continue;  // not a code directory
      const uint32_t flags = BigEndian32(blob, at + 12), hashOffset = BigEndian32(blob, at + 16);
      const uint32_t slots = BigEndian32(blob, at + 28), codeLimit = BigEndian32(blob, at + 32);
      const uint8_t hashSize = blob.at(at + 36), hashType = blob.at(at + 37);
      const uint32_t page = 1u << blob.at(at + 39);
      if (!(flags & 0x2) || hashType != 2 || hashSize != 32 || codeLimit != sig.dataoff ||
          slots != (codeLimit + page - 1) / page) {
        return f->push_back("signature: not an ad-hoc SHA-256 directory over the whole file");
      }
      for (uint32_t s = 0; s < slots; ++s) {
        const uint32_t from = s * page, size = std::min(page, codeLimit - from);
        const auto hash = tavu::testing::Sha256(bytes.data() + from, size);
        if (!std::equal(hash.begin(), hash.end(), blob.begin() + at + hashOffset + 32 * s)) {
          return f->push_back("signature: page " + std::to_string(s) + " hash differs");
        }
      }
      return;
    }
    f->push_back("signature: no code directory");
  } catch (const std::out_of_range &) {
    f->push_back("signature: runs past its blob");
  }
}

// The resource file's one 'PiPL' resource, id 16000, holds the Windows list's
// properties, values and order, but big-endian, with no leading word and with
// the macOS Intel code property.
void CheckPropertyList(const Bundle &b, Faults *f) {
  using tavu::testing::BigEndian;
  const auto &r = b.rsrc;
  try {
    const uint32_t dataAt = BigEndian(r, 0, 4), mapAt = BigEndian(r, 4, 4);
    const uint32_t mapLength = BigEndian(r, 12, 4);
    if (dataAt != 256 || mapAt + mapLength != r.size() ||
        !std::equal(r.begin(), r.begin() + 16, r.begin() + mapAt)) {
      return f->push_back("property list: the resource file's header and map disagree");
    }
    const uint32_t types = mapAt + BigEndian(r, mapAt + 24, 2);
    const uint32_t refs = types + BigEndian(r, types + 8, 2);
    if (BigEndian(r, types, 2) != 0 || tavu::testing::FourCC(r, types + 2, true) != "PiPL" ||
        BigEndian(r, types + 6, 2) != 0 || BigEndian(r, refs, 2) != 16000) {
      return f->push_back("property list: not one 'PiPL' resource 16000");
    }
    const uint32_t at = dataAt + (BigEndian(r, refs + 4, 4) & 0xFFFFFF);
    const uint32_t length = BigEndian(r, at, 4);
    if (uint64_t{at} + 4 + length > mapAt) return f->push_back("property list: overruns the data");
    const auto mac =
        tavu::testing::ReadPipl({r.begin() + at + 4, r.begin() + at + 4 + length}, true);
    const auto win = tavu::testing::ReadPipl(b.windowsList);
    if (mac.version != win.version || mac.count != win.count ||
        mac.properties.size() != win.properties.size()) {
      return f->push_back("property list: another header or count");
    }
    for (std::size_t i = 0; i < win.properties.size(); ++i) {
      const auto &w = win.properties[i];
      const auto &m = mac.properties[i];
      const std::string key = w.key == "8664" ? "mi64" : w.key;
      // Numbers are byte-swapped unit by unit; strings are the same bytes.
      const std::set<std::string> pairs = {"ePVR", "eSVR", "eINF"};
      const std::set<std::string> words = {"kind", "eVER", "eGLO", "eGL2", "aeFL"};
      const int unit = pairs.count(key) ? 2 : words.count(key) ? 4 : 1;
      auto swapped = w.data;
      for (std::size_t u = 0; u + unit <= swapped.size(); u += unit) {
        std::reverse(swapped.begin() + u, swapped.begin() + u + unit);
      }
      if (m.vendor != w.vendor || m.key != key || m.id != w.id || m.length != w.length ||
          m.data != swapped || m.padding != w.padding) {
        f->push_back("property list: property " + std::to_string(i + 1) + " '" + m.key + "'");
      }
    }
  } catch (const std::out_of_range &) {
    f->push_back("property list: the resource file is cut short");
  }
}

Faults BundleFaults(const Bundle &b) {
  Faults f;
  CheckPlistAndLayout(b, &f);
  CheckPropertyList(b, &f);
  try {
    const MachOFile m(b.exe, b.name);
    CheckHeaderAndLinks(b, m, &f);
    CheckProtectionsAndSymbols(m, &f);
    CheckUnwind(m, &f);
    CheckSignature(m, &f);
  } catch (const std::exception &e) {
    f.push_back(std::string("unreadable: ") + e.what());
  }
  return f;
}

std::string Joined(const Faults &faults) {
  std::string out;
  for (const auto &s : faults) out += s + "\n";
  return out;
}

TEST(MacBundleFiles, AreWhatTheHostLoads) {
  std::set<std::string> identifiers;
  for (const char *name : kNames) {
    const Bundle b = Load(name);
    EXPECT_EQ(Joined(BundleFaults(b)), "") << name;
    identifiers.insert(PlistValue(b.plist, "CFBundleIdentifier"));
  }
  EXPECT_EQ(identifiers.size(), std::size(kNames)) << "the identifiers must differ";
}

// Where `what` first stands in `bytes` at or after `from`; fails the test when
// it does not.
std::size_t Find(const std::vector<uint8_t> &bytes, const std::string &what, std::size_t from = 0) {
  const auto at = std::search(bytes.begin() + from, bytes.end(), what.begin(), what.end());
  EXPECT_NE(at, bytes.end()) << what;
  return at == bytes.end() ? 0 : static_cast<std::size_t>(at - bytes.begin());
}

uint32_t CommandAt(const Bundle &b, uint32_t cmd) {
  const MachOFile file(b.exe, b.name);
  for (const auto &c : file.LoadCommands()) {
    if (c.cmd == cmd) return c.offset;
  }
  ADD_FAILURE() << "no load command " << cmd;
  return 0;
}

void Put32(std::vector<uint8_t> &b, std::size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// Where the n-th unwind entry that defers to DWARF keeps its encoding in the
// file (the linker writes the first page's entries uncompressed, each with its
// own encoding).
std::size_t DwarfEntryAt(const Bundle &b, int n) {
  const MachOFile file(b.exe, b.name);
  const auto *info = file.FindSection("__TEXT", "__unwind_info");
  const std::size_t page =
      info->offset + Little32(b.exe, info->offset + Little32(b.exe, info->offset + 20) + 4);
  EXPECT_EQ(Little32(b.exe, page), 2u) << "a regular second-level page";
  const std::size_t entries = page + tavu::testing::LittleEndian(b.exe, page + 4, 2);
  for (uint32_t e = 0; e < tavu::testing::LittleEndian(b.exe, page + 6, 2); ++e) {
    if ((Little32(b.exe, entries + 8 * e + 4) & 0x0F000000) == 0x04000000 && n-- == 0) {
      return entries + 8 * e + 4;
    }
  }
  ADD_FAILURE() << "too few DWARF unwind entries";
  return 0;
}
uint32_t DwarfEntry(const Bundle &b, int n) { return Little32(b.exe, DwarfEntryAt(b, n)); }
void SetDwarfEntry(Bundle &b, int n, const std::function<uint32_t(uint32_t)> &to) {
  const std::size_t at = DwarfEntryAt(b, n);
  Put32(b.exe, at, to(Little32(b.exe, at)));
}

// Each row spoils one thing in a copy of Mixara and names the check that must
// report it.
TEST(MacBundleFiles, EachCheckFailsOnAFileMadeWrong) {
  const struct {
    const char *what;
    std::function<void(Bundle &)> spoil;
    const char *fault;
  } cases[] = {
      {"a byte of code flipped after signing",
       [](Bundle &b) {
         b.exe[MachOFile(b.exe, b.name).FindSection("__TEXT", "__text")->offset + 64] ^= 1;
       },
       "signature: page"},
      {"'8664' left in the resource",
       [](Bundle &b) { std::memcpy(&b.rsrc[Find(b.rsrc, "mi64")], "8664", 4); },
       "property list: property 4"},
      {"a flag word changed in the resource",
       [](Bundle &b) { b.rsrc[Find(b.rsrc, "eGL2") + 15] ^= 1; }, "property list: property 10"},
      {"an export renamed",
       [](Bundle &b) {
         const uint32_t info = CommandAt(b, macho::kDyldInfoOnly);
         b.exe[Find(b.exe, "EffectMain", Little32(b.exe, info + 40))] = 'X';
       },
       "exports:"},
      {"a dylib, not a bundle", [](Bundle &b) { Put32(b.exe, 12, macho::kDylib); }, "header:"},
      {"built for arm64", [](Bundle &b) { Put32(b.exe, 4, 0x0100000C); }, "header:"},
      {"macOS 10.13 in the build version",
       [](Bundle &b) { Put32(b.exe, CommandAt(b, macho::kBuildVersion) + 12, 0x000A0D00); },
       "build version:"},
      {"macOS 10.13 in the Info.plist",
       [](Bundle &b) { b.plist.replace(b.plist.find(">11.0<"), 6, ">10.13<"); }, "build version:"},
      {"another library", [](Bundle &b) { b.exe[Find(b.exe, "libSystem.B") + 10] = 'C'; },
       "libraries:"},
      {"an import the stub does not have",
       [](Bundle &b) {
         const std::string name("_fputc", 7);  // with its terminating zero
         for (auto at = b.exe.begin();
              (at = std::search(at, b.exe.end(), name.begin(), name.end())) != b.exe.end();) {
           at[5] = 'x';
         }
       },
       "imports: _fputx"},
      {"a writable and executable segment",
       [](Bundle &b) {
         const uint32_t at = CommandAt(b, macho::kSegment64) + 60;  // the first segment's initprot
         Put32(b.exe, at, Little32(b.exe, at) | macho::kProtWrite | macho::kProtExecute);
       },
       "protections:"},
      {"a local symbol",
       [](Bundle &b) {
         const uint32_t symtab = Little32(b.exe, CommandAt(b, macho::kSymtab) + 8);
         b.exe[symtab + 4] &= ~1;
       },
       "symbols:"},
      // lld 14's fault: the entry points at offset 0 of __eh_frame, a CIE.
      {"an unwind entry sent to the start of __eh_frame",
       [](Bundle &b) { SetDwarfEntry(b, 0, [](uint32_t) { return 0x04000000u; }); },
       "unwind: a DWARF entry points outside"},
      {"a function with an FDE left without an unwind entry",
       [](Bundle &b) { SetDwarfEntry(b, 0, [](uint32_t) { return 0u; }); },
       "unwind: a function with an FDE has no unwind entry"},
      {"an unwind entry sent to another function's FDE",
       [](Bundle &b) { SetDwarfEntry(b, 0, [&](uint32_t) { return DwarfEntry(b, 1); }); },
       "unwind: a DWARF entry points at another function's FDE"},
      {"an extra file in the bundle",
       [](Bundle &b) { b.files.push_back("Contents/Resources/extra"); }, "layout:"},
      {"another package type", [](Bundle &b) { b.plist.replace(b.plist.find("eFKT"), 4, "BNDL"); },
       "Info.plist: CFBundlePackageType"},
  };
  const Bundle good = Load("Mixara");
  for (const auto &c : cases) {
    Bundle b = good;
    c.spoil(b);
    const std::string faults = Joined(BundleFaults(b));
    EXPECT_NE(faults.find(c.fault), std::string::npos) << c.what << ":\n" << faults;
  }
}

}  // namespace
