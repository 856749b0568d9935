#include "framework/property_list.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "framework/capabilities.h"
#include "framework/identity.h"

namespace tavu::framework {
namespace {

// Four-character codes of the property list hold the first character in the highest byte; being
// stored little-endian, they read backwards in the file ('kind' is "dnik").
constexpr uint32_t Key(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

constexpr uint32_t kVendor = Key("8BIM");
constexpr uint32_t kPropertyCount = 12;
// The version of the property-list layout itself, not of the effect.
constexpr uint16_t kPropertyListMajor = 2;
constexpr uint16_t kPropertyListMinor = 0;

class Writer {
 public:
  explicit Writer(bool bigEndian) : bigEndian_(bigEndian) {}

  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) { Integer(v, 2); }
  void U32(uint32_t v) { Integer(v, 4); }
  void Bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
  }
  // One property: its data goes through `fill`, then zero bytes up to a multiple of 4. The
  // length field counts that padding, except after a 16-bit integer (`padIsCounted` false).
  template <typename Fill>
  void Property(const char (&key)[5], Fill fill, bool padIsCounted = true) {
    U32(kVendor);
    U32(Key(key));
    U32(0);  // id
    const std::size_t lengthAt = bytes_.size();
    U32(0);  // length, patched below
    const std::size_t dataAt = bytes_.size();
    fill(*this);
    const std::size_t unpadded = bytes_.size() - dataAt;
    while ((bytes_.size() - dataAt) % 4 != 0) bytes_.push_back(0);
    const std::size_t length = padIsCounted ? bytes_.size() - dataAt : unpadded;
    Patch32(lengthAt, static_cast<uint32_t>(length));
  }
  void Patch32(std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = Byte(v, i, 4);
  }

  std::size_t Size() const { return bytes_.size(); }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  // Byte i of the `width` bytes that store v in the list's byte order.
  uint8_t Byte(uint32_t v, int i, int width) const {
    return static_cast<uint8_t>(v >> 8 * (bigEndian_ ? width - 1 - i : i));
  }
  void Integer(uint32_t v, int width) {
    for (int i = 0; i < width; ++i) bytes_.push_back(Byte(v, i, width));
  }

  bool bigEndian_;
  std::vector<uint8_t> bytes_;
};

void PascalString(Writer& w, const char* text) {
  const std::size_t n = std::strlen(text);
  if (n > 255) throw std::length_error("a property-list string holds at most 255 characters");
  const uint8_t length = static_cast<uint8_t>(n);
  w.Bytes(&length, 1);
  w.Bytes(text, n);
}

void CString(Writer& w, const char* text) { w.Bytes(text, std::strlen(text) + 1); }

}  // namespace

std::vector<uint8_t> BuildPropertyList(const EffectIdentity& identity,
                                       PropertyListPlatform platform) {
  // The property list describes the module to After Effects, so it carries the After Effects
  // flag words, exactly as global set-up writes them there.
  const OutFlagWords flags = DeclaredFlags(HostApp::AfterEffects, identity.extraOutFlags2);
  const bool mac = platform == PropertyListPlatform::MacIntel64;
  Writer w(mac);
  if (!mac) w.U16(1);
  w.U32(0);  // list version
  w.U32(kPropertyCount);
  w.Property("kind", [](Writer& p) { p.U32(static_cast<uint32_t>(PF_PLUGIN_KIND_EFFECT)); });
  w.Property("name", [&](Writer& p) { PascalString(p, identity.displayName); });
  w.Property("catg", [](Writer& p) { PascalString(p, kCategoryName); });
  w.Property(mac ? "mi64" : "8664", [](Writer& p) { CString(p, kEntryPointName); });
  w.Property("ePVR", [](Writer& p) {
    p.U16(kPropertyListMajor);
    p.U16(kPropertyListMinor);
  });
  w.Property("eSVR", [](Writer& p) {
    p.U16(static_cast<uint16_t>(kEffectApiMajor));
    p.U16(static_cast<uint16_t>(kEffectApiMinor));
  });
  w.Property("eVER", [](Writer& p) { p.U32(kVersionWord); });
  // A 16-bit value whose two padding bytes the length leaves out.
  w.Property("eINF", [](Writer& p) { p.U16(0); }, false);
  w.Property("eGLO", [&](Writer& p) { p.U32(static_cast<uint32_t>(flags.outFlags)); });
  w.Property("eGL2", [&](Writer& p) { p.U32(static_cast<uint32_t>(flags.outFlags2)); });
  w.Property("eMNA", [&](Writer& p) { PascalString(p, identity.matchName); });
  w.Property("aeFL", [](Writer& p) { p.U32(static_cast<uint32_t>(kReservedInfo)); });
  return w.Take();
}

std::vector<uint8_t> MacResourceFile(const std::vector<uint8_t>& list) {
  constexpr uint32_t kDataOffset = 256;  // the 16-byte header and 240 reserved bytes
  // The map: a copy of the header, 8 bytes the Resource Manager fills in memory, the offsets of
  // the type list and the name list; the type list with its one type; the reference list with
  // its one resource; an empty name list.
  constexpr uint16_t kTypeListOffset = 28;
  constexpr uint16_t kReferenceListOffset = 10;  // from the type list's start
  constexpr uint32_t kMapLength = kTypeListOffset + kReferenceListOffset + 12;
  if (list.size() > 0xFFFFFF - 4) throw std::length_error("a resource holds under 16 MiB");
  const uint32_t dataLength = static_cast<uint32_t>(4 + list.size());
  Writer w(true);
  const auto header = [&] {
    w.U32(kDataOffset);
    w.U32(kDataOffset + dataLength);
    w.U32(dataLength);
    w.U32(kMapLength);
  };
  header();
  while (w.Size() < kDataOffset) w.U8(0);
  w.U32(static_cast<uint32_t>(list.size()));
  w.Bytes(list.data(), list.size());
  header();
  w.U32(0);  // next map
  w.U16(0);  // file reference
  w.U16(0);  // attributes
  w.U16(kTypeListOffset);
  w.U16(static_cast<uint16_t>(kMapLength));  // the name list, empty, at the map's end
  w.U16(0);                                  // types - 1
  w.U32(Key("PiPL"));
  w.U16(0);  // resources of the type - 1
  w.U16(kReferenceListOffset);
  w.U16(static_cast<uint16_t>(kPropertyListResourceId));
  w.U16(0xFFFF);  // no name
  w.U32(0);       // attributes 0, then the 24-bit offset of the resource in the data: 0
  w.U32(0);       // the handle, which the Resource Manager fills in memory
  return w.Take();
}

std::string PropertyListResourceScript(const EffectIdentity& identity,
                                       const std::vector<uint8_t>& bytes) {
  if (bytes.size() % 2 != 0) throw std::invalid_argument("a property list has an even length");
  std::string rc;
  rc += "// Plug-in property list of ";
  rc += identity.displayName;
  rc += ", generated from the effect's identity; do not edit.\n";
  // LANG_ENGLISH, SUBLANG_ENGLISH_US, spelled as numbers so that no header is needed.
  char line[96];
  std::snprintf(line, sizeof line, "LANGUAGE 0x%02X, 0x%02X\n", kPropertyListLanguage & 0x3FF,
                kPropertyListLanguage >> 10);
  rc += line;
  std::snprintf(line, sizeof line, "%d PIPL\nBEGIN\n", kPropertyListResourceId);
  rc += line;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const unsigned word = bytes[i] | static_cast<unsigned>(bytes[i + 1]) << 8;
    const bool last = i + 2 == bytes.size();
    std::snprintf(line, sizeof line, "%s0x%04X%s", i % 16 == 0 ? "  " : "", word,
                  last ? "\n" : (i % 16 == 14 ? ",\n" : ", "));
    rc += line;
  }
  rc += "END\n";
  return rc;
}

}  // namespace tavu::framework
