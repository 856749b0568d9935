// Reads a 64-bit Mach-O file (a macOS bundle such as a .plugin's executable) as plain bytes,
// without Apple's loader: its header, load commands, segments and sections, the libraries it
// links, its build version, the fix-ups and exports of LC_DYLD_INFO(_ONLY), its symbol table and
// where its code signature lies. Written from the file format alone, so that a test can check what
// a built bundle carries independently of how it was linked, and so that the test loader has one
// place where every offset of the file is checked.
//
// Every offset and size read is checked against the file, and every fix-up against its segment:
// a damaged file throws std::runtime_error saying what is wrong, never reads outside the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavu::testing {

// Values of the file format this reader names, as the format defines them.
namespace macho {
constexpr uint32_t kMagic64 = 0xFEEDFACF;
constexpr int32_t kCpuX86_64 = 0x01000007;
constexpr uint32_t kBundle = 8;  // filetype MH_BUNDLE
constexpr uint32_t kDylib = 6;   // filetype MH_DYLIB

constexpr uint32_t kReqDyld = 0x80000000;
constexpr uint32_t kSymtab = 0x2, kDysymtab = 0xB, kLoadDylib = 0xC, kIdDylib = 0xD;
constexpr uint32_t kSegment64 = 0x19, kUuid = 0x1B, kCodeSignature = 0x1D;
constexpr uint32_t kDyldInfo = 0x22, kDyldInfoOnly = 0x22 | kReqDyld;
constexpr uint32_t kVersionMinMacosx = 0x24, kFunctionStarts = 0x26, kDataInCode = 0x29;
constexpr uint32_t kSourceVersion = 0x2A, kBuildVersion = 0x32;
constexpr uint32_t kLoadWeakDylib = 0x18 | kReqDyld, kRpath = 0x1C | kReqDyld;
constexpr uint32_t kReexportDylib = 0x1F | kReqDyld, kMain = 0x28 | kReqDyld;
constexpr uint32_t kDyldExportsTrie = 0x33 | kReqDyld, kDyldChainedFixups = 0x34 | kReqDyld;

// Section types (the low byte of a section's flags).
constexpr uint32_t kSectionTypeMask = 0xFF;
constexpr uint32_t kZerofill = 0x1, kModInitFuncPointers = 0x9, kModTermFuncPointers = 0xA;
constexpr uint32_t kThreadLocalRegular = 0x11, kThreadLocalZerofill = 0x12;
constexpr uint32_t kThreadLocalVariables = 0x13, kThreadLocalVariablePointers = 0x14;
constexpr uint32_t kThreadLocalInitFunctionPointers = 0x15, kInitFuncOffsets = 0x16;

constexpr uint32_t kProtRead = 1, kProtWrite = 2, kProtExecute = 4;

// Fix-up types of rebase and bind entries.
constexpr uint8_t kPointer = 1, kTextAbsolute32 = 2, kTextPcrel32 = 3;

// Export flags.
constexpr uint64_t kExportKindMask = 0x3, kExportRegular = 0, kExportThreadLocal = 1,
                   kExportAbsolute = 2;
constexpr uint64_t kExportWeakDefinition = 0x4, kExportReexport = 0x8,
                   kExportStubAndResolver = 0x10;

constexpr uint32_t kPlatformMacos = 1;
}  // namespace macho

// The bytes of a DWARF pointer of `encoding`: 8, 4 or 2; 0 for one this reader does not know.
int EhPointerSize(uint8_t encoding);

// The name a loader or a report uses for a load command ("LC_DYLD_CHAINED_FIXUPS"), or its
// number in hexadecimal when the reader does not know it.
std::string LoadCommandName(uint32_t cmd);

struct MachOLoadCommand {
  uint32_t cmd = 0;
  uint32_t offset = 0;  // in the file
  uint32_t size = 0;
};

struct MachOSection {
  std::string segment;
  std::string name;
  uint64_t addr = 0;
  uint64_t size = 0;
  uint32_t offset = 0;  // in the file; 0 for zero-fill sections
  uint32_t align = 0;   // a power of two
  uint32_t flags = 0;
  uint32_t reserved1 = 0, reserved2 = 0;
  uint32_t Type() const { return flags & macho::kSectionTypeMask; }
  bool ZeroFill() const;
};

struct MachOSegment {
  std::string name;
  uint64_t vmaddr = 0, vmsize = 0;
  uint64_t fileoff = 0, filesize = 0;
  uint32_t maxprot = 0, initprot = 0;
  uint32_t flags = 0;
  std::vector<MachOSection> sections;
};

struct MachOBuildVersion {
  bool present = false;
  uint32_t platform = 0;
  uint32_t minos = 0;  // xxxx.yy.zz nibbles: 11.0 is 0x000B0000
  uint32_t sdk = 0;
};

struct MachORebase {
  uint8_t type = 0;
  uint32_t segment = 0;  // index into Segments()
  uint64_t offset = 0;   // from the segment's start
};

struct MachOBind {
  enum class Kind { kRegular, kLazy, kWeak };
  Kind kind = Kind::kRegular;
  uint32_t segment = 0;
  uint64_t offset = 0;
  // 1-based index into the LC_LOAD_DYLIB-style commands; 0 this image, -1 the main executable,
  // -2 flat lookup, -3 weak lookup. Weak binds carry none (0).
  int64_t library = 0;
  std::string symbol;
  uint8_t symbolFlags = 0;  // 1 weak import, 8 a non-weak definition (weak binds only)
  uint8_t type = 0;
  int64_t addend = 0;
};

struct MachOExport {
  std::string name;
  uint64_t flags = 0;
  uint64_t offset = 0;     // from the image's start (the mach header); the ordinal for a re-export
  std::string importName;  // re-exports only
};

struct MachOSymbol {
  std::string name;
  uint8_t type = 0;
  uint8_t sect = 0;
  uint16_t desc = 0;
  uint64_t value = 0;
};

// A function's entry in __unwind_info, as offsets from the image's start (its Mach-O header).
struct MachOCompactEntry {
  uint32_t start = 0, end = 0;  // the function's code, [start, end)
  uint32_t encoding = 0;        // 0: no unwind information
  uint32_t lsda = 0;            // 0: none
};

struct MachOCompactUnwind {
  std::vector<uint32_t> personalities;  // offsets of the slots holding the personalities
  std::vector<MachOCompactEntry> entries;
};

// A pointer field of __eh_frame: where it lies in the section and its DWARF pointer encoding.
struct MachOEhPointer {
  uint64_t at = 0;
  uint8_t encoding = 0xFF;  // DW_EH_PE_omit: the entry has no such field
};

// A CIE or an FDE of __eh_frame. The pointers that relocating the section moves are named.
struct MachOEhFrameEntry {
  uint64_t offset = 0;  // of its length word, in the section
  uint64_t size = 0;    // its length word included
  bool cie = false;
  MachOEhPointer personality;    // a CIE's
  MachOEhPointer pcBegin, lsda;  // an FDE's
  uint64_t function = 0;         // an FDE's: the address its pcBegin names
};

struct MachOLinkeditData {
  bool present = false;
  uint32_t dataoff = 0;
  uint32_t datasize = 0;
};

class MachOFile {
 public:
  // Reads the file at `path`. Throws std::runtime_error when it cannot be read, is not a 64-bit
  // little-endian Mach-O file, or any table in it is damaged.
  explicit MachOFile(const std::string& path);
  // Reads bytes already in memory (a test's altered copy); `name` starts each message.
  MachOFile(std::vector<uint8_t> bytes, std::string name);

  int32_t cputype() const { return cputype_; }
  int32_t cpusubtype() const { return cpusubtype_; }
  uint32_t filetype() const { return filetype_; }
  uint32_t flags() const { return flags_; }

  const std::vector<MachOLoadCommand>& LoadCommands() const { return commands_; }
  const std::vector<MachOSegment>& Segments() const { return segments_; }
  // The install names of the libraries loaded (LC_LOAD_DYLIB, LC_LOAD_WEAK_DYLIB,
  // LC_REEXPORT_DYLIB), in file order: bind ordinal n names entry n-1.
  const std::vector<std::string>& Libraries() const { return libraries_; }
  const MachOBuildVersion& BuildVersion() const { return buildVersion_; }
  bool HasDyldInfo() const { return hasDyldInfo_; }

  // Decoded from LC_DYLD_INFO(_ONLY); empty without one. Throws on an unknown opcode (naming
  // it), on a segment index beyond the segments, or on a fix-up not wholly inside its segment.
  std::vector<MachORebase> Rebases() const;
  std::vector<MachOBind> Binds() const;      // regular, lazy and weak, in that order
  std::vector<MachOExport> Exports() const;  // the export trie, in the trie's order

  std::vector<MachOSymbol> Symbols() const;  // LC_SYMTAB's nlist_64 entries
  // LC_FUNCTION_STARTS: each function's offset from the image's start, in address order.
  std::vector<uint64_t> FunctionStarts() const;
  const MachOLinkeditData& CodeSignature() const { return codeSignature_; }

  // __TEXT,__unwind_info's compact entries, in address order; empty without one. Throws on an
  // offset outside the section, an unknown page kind or encoding, or functions out of order.
  MachOCompactUnwind CompactUnwind() const;
  // __TEXT,__eh_frame's entries up to its terminator; empty without one. Throws on an entry cut
  // short or of a bad length, an FDE without its CIE, and an augmentation or pointer encoding it
  // does not know.
  std::vector<MachOEhFrameEntry> EhFrame() const;

  // The section `segment`,`name`, or nullptr.
  const MachOSection* FindSection(const std::string& segment, const std::string& name) const;
  // The file bytes of a section (empty for zero-fill ones).
  std::vector<uint8_t> SectionBytes(const MachOSection& section) const;

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  const std::string& name() const { return name_; }

 private:
  struct Range {
    uint32_t off = 0, size = 0;
  };
  void Parse();
  [[noreturn]] void Fail(const std::string& what) const;
  void CheckRange(uint64_t offset, uint64_t size, const std::string& what) const;
  uint32_t U32(uint64_t at) const;
  uint64_t U64(uint64_t at) const;
  std::string FixedName(uint64_t at) const;  // a 16-byte, zero-padded name
  std::string CString(uint64_t at, uint64_t end) const;
  void CheckFixup(uint32_t segment, uint64_t offset, const std::string& what) const;
  void DecodeBinds(Range r, MachOBind::Kind kind, std::vector<MachOBind>* out) const;

  std::string name_;
  std::vector<uint8_t> bytes_;
  int32_t cputype_ = 0, cpusubtype_ = 0;
  uint32_t filetype_ = 0, flags_ = 0;
  std::vector<MachOLoadCommand> commands_;
  std::vector<MachOSegment> segments_;
  std::vector<std::string> libraries_;
  MachOBuildVersion buildVersion_;
  bool hasDyldInfo_ = false;
  Range rebase_, bind_, weakBind_, lazyBind_, export_;
  Range symtab_, strtab_, functionStarts_;
  MachOLinkeditData codeSignature_;
};

}  // namespace tavu::testing
