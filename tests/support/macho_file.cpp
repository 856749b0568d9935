#include "tests/support/macho_file.h"

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace tavu::testing {

namespace {
std::string Hex(uint64_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

// Reads the opcode streams of LC_DYLD_INFO: bytes, ULEB128/SLEB128 numbers and C strings, each
// checked against the stream's end.
class Stream {
 public:
  Stream(const uint8_t* begin, const uint8_t* end, std::string what)
      : p_(begin), begin_(begin), end_(end), what_(std::move(what)) {}
  bool AtEnd() const { return p_ >= end_; }
  uint64_t Position() const { return static_cast<uint64_t>(p_ - begin_); }
  void Seek(uint64_t at) {
    if (at > static_cast<uint64_t>(end_ - begin_)) Fail("an offset past its end");
    p_ = begin_ + at;
  }
  uint8_t Byte() {
    if (p_ >= end_) Fail("its end in the middle of an entry");
    return *p_++;
  }
  uint64_t Uleb() {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t b = Byte();
      if (shift > 63 || (shift == 63 && (b & 0x7E) != 0)) Fail("a number too large");
      v |= uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) return v;
    }
  }
  int64_t Sleb() {
    uint64_t v = 0;
    int shift = 0;
    uint8_t b = 0;
    do {
      b = Byte();
      if (shift > 63) Fail("a number too large");
      v |= uint64_t{b & 0x7Fu} << shift;
      shift += 7;
    } while (b & 0x80);
    if (shift < 64 && (b & 0x40)) v |= ~uint64_t{0} << shift;
    return static_cast<int64_t>(v);
  }
  std::string String() {
    std::string s;
    for (uint8_t c = Byte(); c != 0; c = Byte()) s.push_back(static_cast<char>(c));
    return s;
  }
  [[noreturn]] void Fail(const std::string& why) const {
    throw std::runtime_error(what_ + " has " + why);
  }

 private:
  const uint8_t* p_;
  const uint8_t* begin_;
  const uint8_t* end_;
  std::string what_;
};

uint32_t Little(const std::vector<uint8_t>& b, uint64_t at, int size = 4) {
  uint32_t v = 0;
  for (int i = 0; i < size; ++i) v |= uint32_t{b[at + i]} << (8 * i);
  return v;
}

// An address step that must not wrap: a wrapped offset could land back inside the segment.
uint64_t Advance(const Stream& s, uint64_t offset, uint64_t step) {
  if (offset + step < offset) s.Fail("an address that wraps around");
  return offset + step;
}
}  // namespace

int EhPointerSize(uint8_t encoding) {
  switch (encoding & 0x0F) {
    case 0x00:
    case 0x04:
    case 0x0C:
      return 8;
    case 0x03:
    case 0x0B:
      return 4;
    case 0x02:
    case 0x0A:
      return 2;
    default:
      return 0;
  }
}

std::string LoadCommandName(uint32_t cmd) {
  using namespace macho;
  switch (cmd) {
    case kSymtab:
      return "LC_SYMTAB";
    case kDysymtab:
      return "LC_DYSYMTAB";
    case kLoadDylib:
      return "LC_LOAD_DYLIB";
    case kIdDylib:
      return "LC_ID_DYLIB";
    case kSegment64:
      return "LC_SEGMENT_64";
    case kUuid:
      return "LC_UUID";
    case kCodeSignature:
      return "LC_CODE_SIGNATURE";
    case kDyldInfo:
      return "LC_DYLD_INFO";
    case kDyldInfoOnly:
      return "LC_DYLD_INFO_ONLY";
    case kVersionMinMacosx:
      return "LC_VERSION_MIN_MACOSX";
    case kFunctionStarts:
      return "LC_FUNCTION_STARTS";
    case kDataInCode:
      return "LC_DATA_IN_CODE";
    case kSourceVersion:
      return "LC_SOURCE_VERSION";
    case kBuildVersion:
      return "LC_BUILD_VERSION";
    case kLoadWeakDylib:
      return "LC_LOAD_WEAK_DYLIB";
    case kRpath:
      return "LC_RPATH";
    case kReexportDylib:
      return "LC_REEXPORT_DYLIB";
    case kMain:
      return "LC_MAIN";
    case kDyldExportsTrie:
      return "LC_DYLD_EXPORTS_TRIE";
    case kDyldChainedFixups:
      return "LC_DYLD_CHAINED_FIXUPS";
    case 0x1:
      return "LC_SEGMENT";
    case 0x1E:
      return "LC_SEGMENT_SPLIT_INFO";
    case 0x2B:
      return "LC_DYLIB_CODE_SIGN_DRS";
    case 0x2C:
      return "LC_ENCRYPTION_INFO_64";
    case 0x2D:
      return "LC_LINKER_OPTION";
    case 0x2E:
      return "LC_LINKER_OPTIMIZATION_HINT";
    case 0x31:
      return "LC_NOTE";
    default:
      return "load command " + Hex(cmd);
  }
}

bool MachOSection::ZeroFill() const {
  const uint32_t t = Type();
  return t == macho::kZerofill || t == 0xC /* S_GB_ZEROFILL */ || t == macho::kThreadLocalZerofill;
}

MachOFile::MachOFile(const std::string& path) : name_(path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  Parse();
}

MachOFile::MachOFile(std::vector<uint8_t> bytes, std::string name)
    : name_(std::move(name)), bytes_(std::move(bytes)) {
  Parse();
}

void MachOFile::Fail(const std::string& what) const {
  throw std::runtime_error(name_ + ": " + what);
}

// Compared by subtraction: an offset plus a size could wrap.
void MachOFile::CheckRange(uint64_t offset, uint64_t size, const std::string& what) const {
  if (offset > bytes_.size() || size > bytes_.size() - offset) {
    Fail(what + " (" + std::to_string(size) + " bytes at " + std::to_string(offset) +
         ") runs past the end of the file (" + std::to_string(bytes_.size()) + " bytes)");
  }
}

uint32_t MachOFile::U32(uint64_t at) const {
  CheckRange(at, 4, "a field");
  return uint32_t{bytes_[at]} | uint32_t{bytes_[at + 1]} << 8 | uint32_t{bytes_[at + 2]} << 16 |
         uint32_t{bytes_[at + 3]} << 24;
}

uint64_t MachOFile::U64(uint64_t at) const { return U32(at) | uint64_t{U32(at + 4)} << 32; }

std::string MachOFile::FixedName(uint64_t at) const {
  CheckRange(at, 16, "a name");
  std::string s;
  for (uint64_t i = at; i < at + 16 && bytes_[i] != 0; ++i)
    s.push_back(static_cast<char>(bytes_[i]));
  return s;
}

std::string MachOFile::CString(uint64_t at, uint64_t end) const {
  std::string s;
  for (uint64_t i = at;; ++i) {
    if (i >= end || i >= bytes_.size()) Fail("a name runs past the end of its table");
    if (bytes_[i] == 0) return s;
    s.push_back(static_cast<char>(bytes_[i]));
  }
}

void MachOFile::Parse() {
  using namespace macho;
  if (bytes_.size() < 4 || U32(0) != kMagic64) Fail("not a 64-bit little-endian Mach-O file");
  CheckRange(0, 32, "the Mach-O header");
  cputype_ = static_cast<int32_t>(U32(4));
  cpusubtype_ = static_cast<int32_t>(U32(8));
  filetype_ = U32(12);
  const uint32_t ncmds = U32(16);
  const uint32_t sizeofcmds = U32(20);
  flags_ = U32(24);
  CheckRange(32, sizeofcmds, "the load commands");
  const uint64_t commandsEnd = 32 + uint64_t{sizeofcmds};
  uint64_t at = 32;
  for (uint32_t i = 0; i < ncmds; ++i) {
    if (commandsEnd - at < 8) Fail("load command " + std::to_string(i) + " runs past the commands");
    MachOLoadCommand c{U32(at), static_cast<uint32_t>(at), U32(at + 4)};
    if (c.size < 8 || c.size % 8 != 0 || c.size > commandsEnd - at) {
      Fail(LoadCommandName(c.cmd) + " has a bad size " + std::to_string(c.size));
    }
    const auto need = [&](uint32_t size) {
      if (c.size < size) Fail(LoadCommandName(c.cmd) + " is too short");
    };
    const auto linkedit = [&](uint64_t off, uint64_t size, const std::string& what) {
      CheckRange(off, size, what);
      return Range{static_cast<uint32_t>(off), static_cast<uint32_t>(size)};
    };
    switch (c.cmd) {
      case kSegment64: {
        need(72);
        MachOSegment s;
        s.name = FixedName(at + 8);
        s.vmaddr = U64(at + 24);
        s.vmsize = U64(at + 32);
        s.fileoff = U64(at + 40);
        s.filesize = U64(at + 48);
        s.maxprot = U32(at + 56);
        s.initprot = U32(at + 60);
        const uint32_t nsects = U32(at + 64);
        s.flags = U32(at + 68);
        CheckRange(s.fileoff, s.filesize, "segment " + s.name);
        if (s.vmaddr + s.vmsize < s.vmaddr) Fail("segment " + s.name + " wraps around");
        if (s.filesize > s.vmsize) Fail("segment " + s.name + " holds more file than memory");
        if (nsects > (c.size - 72) / 80) Fail("segment " + s.name + " has more sections than room");
        for (uint32_t k = 0; k < nsects; ++k) {
          const uint64_t p = at + 72 + 80 * uint64_t{k};
          MachOSection x;
          x.name = FixedName(p);
          x.segment = FixedName(p + 16);
          x.addr = U64(p + 32);
          x.size = U64(p + 40);
          x.offset = U32(p + 48);
          x.align = U32(p + 52);
          x.flags = U32(p + 64);
          x.reserved1 = U32(p + 68);
          x.reserved2 = U32(p + 72);
          const std::string what = "section " + x.segment + "," + x.name;
          if (x.addr < s.vmaddr || x.addr - s.vmaddr > s.vmsize ||
              x.size > s.vmsize - (x.addr - s.vmaddr)) {
            Fail(what + " lies outside its segment " + s.name);
          }
          if (!x.ZeroFill()) {
            CheckRange(x.offset, x.size, what);
            // Its bytes must be the segment's own, where a loader maps them from.
            if (x.offset < s.fileoff || x.offset - s.fileoff != x.addr - s.vmaddr ||
                x.size > s.filesize - (x.offset - s.fileoff)) {
              Fail(what + " lies outside the file bytes of its segment");
            }
          }
          s.sections.push_back(x);
        }
        segments_.push_back(std::move(s));
        break;
      }
      case kLoadDylib:
      case kLoadWeakDylib:
      case kReexportDylib: {
        need(24);
        const uint32_t nameOffset = U32(at + 8);
        if (nameOffset < 24 || nameOffset >= c.size)
          Fail(LoadCommandName(c.cmd) + " has a bad name");
        libraries_.push_back(CString(at + nameOffset, at + c.size));
        break;
      }
      case kBuildVersion:
        need(24);
        buildVersion_ = {true, U32(at + 8), U32(at + 12), U32(at + 16)};
        break;
      case kDyldInfo:
      case kDyldInfoOnly:
        need(48);
        hasDyldInfo_ = true;
        rebase_ = linkedit(U32(at + 8), U32(at + 12), "the rebase opcodes");
        bind_ = linkedit(U32(at + 16), U32(at + 20), "the bind opcodes");
        weakBind_ = linkedit(U32(at + 24), U32(at + 28), "the weak bind opcodes");
        lazyBind_ = linkedit(U32(at + 32), U32(at + 36), "the lazy bind opcodes");
        export_ = linkedit(U32(at + 40), U32(at + 44), "the export trie");
        break;
      case kSymtab: {
        need(24);
        const uint32_t nsyms = U32(at + 12);
        symtab_ = linkedit(U32(at + 8), uint64_t{nsyms} * 16, "the symbol table");
        strtab_ = linkedit(U32(at + 16), U32(at + 20), "the string table");
        break;
      }
      case kFunctionStarts:
        need(16);
        functionStarts_ = linkedit(U32(at + 8), U32(at + 12), "the function starts");
        break;
      case kCodeSignature: {
        need(16);
        const Range r = linkedit(U32(at + 8), U32(at + 12), "the code signature");
        codeSignature_ = {true, r.off, r.size};
        break;
      }
      default:
        break;
    }
    commands_.push_back(c);
    at += c.size;
  }
}

void MachOFile::CheckFixup(uint32_t segment, uint64_t offset, const std::string& what) const {
  if (segment >= segments_.size()) {
    Fail(what + " names segment " + std::to_string(segment) + " of " +
         std::to_string(segments_.size()));
  }
  const MachOSegment& s = segments_[segment];
  if (offset > s.vmsize || s.vmsize - offset < 8) {
    Fail(what + " at offset " + Hex(offset) + " lies outside segment " + s.name + " (" +
         Hex(s.vmsize) + " bytes)");
  }
}

std::vector<MachORebase> MachOFile::Rebases() const {
  std::vector<MachORebase> out;
  Stream s(bytes_.data() + rebase_.off, bytes_.data() + rebase_.off + rebase_.size,
           name_ + ": the rebase opcodes");
  uint8_t type = 0;
  uint32_t segment = 0;
  uint64_t offset = 0;
  bool segmentSet = false;
  const auto rebase = [&] {
    if (!segmentSet) s.Fail("a rebase before its segment is set");
    CheckFixup(segment, offset, "a rebase");
    out.push_back({type, segment, offset});
    offset += 8;
  };
  while (!s.AtEnd()) {
    const uint8_t b = s.Byte();
    const uint8_t imm = b & 0x0F;
    switch (b & 0xF0) {
      case 0x00:  // REBASE_OPCODE_DONE
        return out;
      case 0x10:  // REBASE_OPCODE_SET_TYPE_IMM
        type = imm;
        break;
      case 0x20:  // REBASE_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB
        segment = imm;
        offset = s.Uleb();
        segmentSet = true;
        break;
      case 0x30:  // REBASE_OPCODE_ADD_ADDR_ULEB
        offset = Advance(s, offset, s.Uleb());
        break;
      case 0x40:  // REBASE_OPCODE_ADD_ADDR_IMM_SCALED
        offset = Advance(s, offset, imm * 8u);
        break;
      case 0x50:  // REBASE_OPCODE_DO_REBASE_IMM_TIMES
        for (unsigned i = 0; i < imm; ++i) rebase();
        break;
      case 0x60: {  // REBASE_OPCODE_DO_REBASE_ULEB_TIMES
        const uint64_t n = s.Uleb();
        for (uint64_t i = 0; i < n; ++i) rebase();
        break;
      }
      case 0x70:  // REBASE_OPCODE_DO_REBASE_ADD_ADDR_ULEB
        rebase();
        offset = Advance(s, offset, s.Uleb());
        break;
      case 0x80: {  // REBASE_OPCODE_DO_REBASE_ULEB_TIMES_SKIPPING_ULEB
        const uint64_t n = s.Uleb();
        const uint64_t skip = s.Uleb();
        for (uint64_t i = 0; i < n; ++i) {
          rebase();
          offset = Advance(s, offset, skip);
        }
        break;
      }
      default:
        s.Fail("an unknown rebase opcode " + Hex(b & 0xF0));
    }
  }
  return out;
}

void MachOFile::DecodeBinds(Range r, MachOBind::Kind kind, std::vector<MachOBind>* out) const {
  const char* label = kind == MachOBind::Kind::kLazy   ? "the lazy bind opcodes"
                      : kind == MachOBind::Kind::kWeak ? "the weak bind opcodes"
                                                       : "the bind opcodes";
  Stream s(bytes_.data() + r.off, bytes_.data() + r.off + r.size, name_ + ": " + label);
  MachOBind b;
  b.kind = kind;
  b.type = macho::kPointer;
  bool segmentSet = false;
  const auto bind = [&] {
    if (!segmentSet) s.Fail("a bind before its segment is set");
    if (b.symbol.empty()) s.Fail("a bind without a symbol");
    CheckFixup(b.segment, b.offset, "a bind of " + b.symbol);
    out->push_back(b);
    b.offset += 8;
  };
  while (!s.AtEnd()) {
    const uint8_t op = s.Byte();
    const uint8_t imm = op & 0x0F;
    switch (op & 0xF0) {
      case 0x00:  // BIND_OPCODE_DONE; the lazy stream holds one entry after another
        if (kind != MachOBind::Kind::kLazy) return;
        break;
      case 0x10:  // BIND_OPCODE_SET_DYLIB_ORDINAL_IMM
        b.library = imm;
        break;
      case 0x20:  // BIND_OPCODE_SET_DYLIB_ORDINAL_ULEB
        b.library = static_cast<int64_t>(s.Uleb());
        break;
      case 0x30:  // BIND_OPCODE_SET_DYLIB_SPECIAL_IMM: 0, -1, -2, -3 as a sign-extended nibble
        b.library = imm == 0 ? 0 : static_cast<int8_t>(0xF0 | imm);
        break;
      case 0x40:  // BIND_OPCODE_SET_SYMBOL_TRAILING_FLAGS_IMM
        b.symbolFlags = imm;
        b.symbol = s.String();
        break;
      case 0x50:  // BIND_OPCODE_SET_TYPE_IMM
        b.type = imm;
        break;
      case 0x60:  // BIND_OPCODE_SET_ADDEND_SLEB
        b.addend = s.Sleb();
        break;
      case 0x70:  // BIND_OPCODE_SET_SEGMENT_AND_OFFSET_ULEB
        b.segment = imm;
        b.offset = s.Uleb();
        segmentSet = true;
        break;
      case 0x80:  // BIND_OPCODE_ADD_ADDR_ULEB
        b.offset = Advance(s, b.offset, s.Uleb());
        break;
      case 0x90:  // BIND_OPCODE_DO_BIND
        bind();
        break;
      case 0xA0:  // BIND_OPCODE_DO_BIND_ADD_ADDR_ULEB
        bind();
        b.offset = Advance(s, b.offset, s.Uleb());
        break;
      case 0xB0:  // BIND_OPCODE_DO_BIND_ADD_ADDR_IMM_SCALED
        bind();
        b.offset = Advance(s, b.offset, imm * 8u);
        break;
      case 0xC0: {  // BIND_OPCODE_DO_BIND_ULEB_TIMES_SKIPPING_ULEB
        const uint64_t n = s.Uleb();
        const uint64_t skip = s.Uleb();
        for (uint64_t i = 0; i < n; ++i) {
          bind();
          b.offset = Advance(s, b.offset, skip);
        }
        break;
      }
      case 0xD0:
        s.Fail(
            "the threaded bind opcode (BIND_OPCODE_THREADED), which this reader does not decode");
      default:
        s.Fail("an unknown bind opcode " + Hex(op & 0xF0));
    }
  }
}

std::vector<MachOBind> MachOFile::Binds() const {
  std::vector<MachOBind> out;
  DecodeBinds(bind_, MachOBind::Kind::kRegular, &out);
  DecodeBinds(lazyBind_, MachOBind::Kind::kLazy, &out);
  DecodeBinds(weakBind_, MachOBind::Kind::kWeak, &out);
  return out;
}

std::vector<MachOExport> MachOFile::Exports() const {
  std::vector<MachOExport> out;
  if (export_.size == 0) return out;
  Stream s(bytes_.data() + export_.off, bytes_.data() + export_.off + export_.size,
           name_ + ": the export trie");
  // Each node is visited once: a child pointing back up the trie would loop for ever.
  std::set<uint64_t> seen;
  std::vector<std::pair<uint64_t, std::string>> pending = {{0, ""}};
  while (!pending.empty()) {
    auto [node, prefix] = pending.back();
    pending.pop_back();
    if (!seen.insert(node).second) s.Fail("a node reached twice");
    s.Seek(node);
    const uint64_t terminalSize = s.Uleb();
    const uint64_t children = s.Position() + terminalSize;
    if (terminalSize != 0) {
      MachOExport e;
      e.name = prefix;
      e.flags = s.Uleb();
      if (e.flags & macho::kExportReexport) {
        e.offset = s.Uleb();
        e.importName = s.String();
      } else {
        e.offset = s.Uleb();
        if (e.flags & macho::kExportStubAndResolver) s.Uleb();
      }
      if (s.Position() > children) s.Fail("an export running past its node");
      out.push_back(e);
    }
    s.Seek(children);
    const uint8_t count = s.Byte();
    std::vector<std::pair<uint64_t, std::string>> next;
    for (unsigned i = 0; i < count; ++i) {
      std::string edge = s.String();
      next.push_back({s.Uleb(), prefix + edge});
    }
    // Pushed in reverse so that the trie's order comes out first to last.
    for (auto it = next.rbegin(); it != next.rend(); ++it) pending.push_back(*it);
  }
  return out;
}

std::vector<MachOSymbol> MachOFile::Symbols() const {
  std::vector<MachOSymbol> out;
  for (uint64_t at = symtab_.off; at < uint64_t{symtab_.off} + symtab_.size; at += 16) {
    MachOSymbol sym;
    const uint32_t strx = U32(at);
    sym.type = bytes_[at + 4];
    sym.sect = bytes_[at + 5];
    sym.desc = static_cast<uint16_t>(bytes_[at + 6] | bytes_[at + 7] << 8);
    sym.value = U64(at + 8);
    if (strx >= strtab_.size) Fail("a symbol's name lies outside the string table");
    sym.name = CString(uint64_t{strtab_.off} + strx, uint64_t{strtab_.off} + strtab_.size);
    out.push_back(sym);
  }
  return out;
}

std::vector<uint64_t> MachOFile::FunctionStarts() const {
  std::vector<uint64_t> out;
  Stream s(bytes_.data() + functionStarts_.off,
           bytes_.data() + functionStarts_.off + functionStarts_.size,
           name_ + ": the function starts");
  uint64_t address = 0;
  while (!s.AtEnd()) {
    const uint64_t delta = s.Uleb();
    if (delta == 0) break;
    address = Advance(s, address, delta);
    out.push_back(address);
  }
  return out;
}

MachOCompactUnwind MachOFile::CompactUnwind() const {
  MachOCompactUnwind out;
  const MachOSection* info = FindSection("__TEXT", "__unwind_info");
  if (info == nullptr) return out;
  const std::vector<uint8_t> u = SectionBytes(*info);
  const auto w = [&](uint64_t at, int size = 4) {
    if (at > u.size() || u.size() - at < static_cast<uint64_t>(size)) {
      Fail("its unwind information points outside its section");
    }
    return Little(u, at, size);
  };
  if (w(0) != 1) Fail("its __unwind_info has version " + std::to_string(w(0)));
  const uint32_t commonAt = w(4), commonCount = w(8), personalityAt = w(12);
  const uint32_t personalityCount = w(16), indexAt = w(20), indexCount = w(24);
  for (uint32_t i = 0; i < personalityCount; ++i) {
    out.personalities.push_back(w(personalityAt + 4 * uint64_t{i}));
  }
  if (indexCount == 0) return out;
  // The LSDA array runs from the first index entry's to the last (the sentinel's).
  std::map<uint32_t, uint32_t> lsdas;
  const uint32_t lsdaBegin = w(indexAt + 8);
  const uint32_t lsdaEnd = w(indexAt + 12 * uint64_t{indexCount - 1} + 8);
  for (uint64_t at = lsdaBegin; at + 8 <= lsdaEnd; at += 8) lsdas[w(at)] = w(at + 4);
  for (uint32_t i = 0; i + 1 < indexCount; ++i) {
    const uint64_t index = indexAt + 12 * uint64_t{i};
    const uint32_t first = w(index), page = w(index + 4), pageEnd = w(index + 12);
    const uint32_t kind = w(page);
    const uint64_t entryAt = page + uint64_t{w(page + 4, 2)};
    const uint32_t count = w(page + 6, 2);
    std::vector<std::pair<uint32_t, uint32_t>> funcs;  // start, encoding
    if (kind == 2) {                                   // UNWIND_SECOND_LEVEL_REGULAR
      for (uint32_t k = 0; k < count; ++k) {
        funcs.push_back({w(entryAt + 8 * k), w(entryAt + 8 * k + 4)});
      }
    } else if (kind == 3) {  // UNWIND_SECOND_LEVEL_COMPRESSED
      const uint64_t encodingsAt = page + uint64_t{w(page + 8, 2)};
      const uint32_t encodingsCount = w(page + 10, 2);
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t e = w(entryAt + 4 * k), encoding = e >> 24;
        if (encoding >= commonCount && encoding - commonCount >= encodingsCount) {
          Fail("its __unwind_info names encoding " + std::to_string(encoding) + ", which it lacks");
        }
        funcs.push_back({first + (e & 0xFFFFFF),
                         encoding < commonCount ? w(commonAt + 4 * encoding)
                                                : w(encodingsAt + 4 * (encoding - commonCount))});
      }
    } else {
      Fail("its __unwind_info has a page of unknown kind " + std::to_string(kind));
    }
    for (std::size_t k = 0; k < funcs.size(); ++k) {
      const uint32_t end = k + 1 < funcs.size() ? funcs[k + 1].first : pageEnd;
      if (end < funcs[k].first) Fail("its __unwind_info lists functions out of order");
      const auto lsda = lsdas.find(funcs[k].first);
      out.entries.push_back(
          {funcs[k].first, end, funcs[k].second, lsda == lsdas.end() ? 0 : lsda->second});
    }
  }
  return out;
}

std::vector<MachOEhFrameEntry> MachOFile::EhFrame() const {
  std::vector<MachOEhFrameEntry> out;
  const MachOSection* eh = FindSection("__TEXT", "__eh_frame");
  if (eh == nullptr) return out;
  const std::vector<uint8_t> b = SectionBytes(*eh);
  const auto cutShort = [&] { Fail("its __eh_frame has an entry cut short"); };
  const auto uleb = [&](uint64_t* p, uint64_t end) {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      if (*p >= end || shift > 63) cutShort();
      const uint8_t byte = b[(*p)++];
      v |= uint64_t{byte & 0x7Fu} << shift;
      if (!(byte & 0x80)) return v;
    }
  };
  const auto byte = [&](uint64_t* p, uint64_t end) {
    if (*p >= end) cutShort();
    return b[(*p)++];
  };
  // The pointer field at *p, of `encoding`; *p moves past it.
  const auto pointer = [&](uint64_t* p, uint64_t end, uint8_t encoding) {
    const MachOEhPointer field{*p, encoding};
    if (encoding == 0xFF) return field;
    const int size = EhPointerSize(encoding);
    if (size == 0) Fail("its __eh_frame uses pointer encoding " + std::to_string(encoding));
    if (end - *p < static_cast<uint64_t>(size)) cutShort();
    *p += size;
    return field;
  };
  struct Cie {
    uint8_t fdeEncoding = 0, lsdaEncoding = 0xFF;
    bool augmented = false;
  };
  std::map<uint64_t, Cie> cies;
  for (uint64_t at = 0; at + 4 <= b.size();) {
    const uint32_t length = Little(b, at);
    if (length == 0) break;
    if (length == 0xFFFFFFFF || length < 4 || length > b.size() - at - 4) {
      Fail("its __eh_frame has an entry of bad length");
    }
    MachOEhFrameEntry e;
    e.offset = at;
    e.size = 4 + uint64_t{length};
    const uint64_t end = at + e.size;
    uint64_t p = at + 8;
    const uint32_t id = Little(b, at + 4);
    e.cie = id == 0;
    if (e.cie) {
      Cie cie;
      const uint8_t version = byte(&p, end);
      std::string augmentation;
      for (uint8_t c = byte(&p, end); c != 0; c = byte(&p, end)) augmentation.push_back(char(c));
      uleb(&p, end);  // code alignment
      uleb(&p, end);  // data alignment (its sign does not matter to the length)
      if (version == 1)
        byte(&p, end);
      else
        uleb(&p, end);  // return address register
      if (!augmentation.empty() && augmentation[0] == 'z') {
        cie.augmented = true;
        uleb(&p, end);
        for (const char c : augmentation.substr(1)) {
          if (c == 'R') {
            cie.fdeEncoding = byte(&p, end);
          } else if (c == 'L') {
            cie.lsdaEncoding = byte(&p, end);
          } else if (c == 'P') {
            const uint8_t encoding = byte(&p, end);
            e.personality = pointer(&p, end, encoding);
          } else if (c != 'S') {
            Fail(std::string("its __eh_frame has augmentation '") + c + "'");
          }
        }
      } else if (!augmentation.empty()) {
        Fail("its __eh_frame has augmentation \"" + augmentation + "\"");
      }
      cies[at] = cie;
    } else {  // an FDE: its CIE lies `id` bytes before this field
      const auto cie = id > at + 4 ? cies.end() : cies.find(at + 4 - id);
      if (cie == cies.end()) Fail("its __eh_frame has an FDE without its CIE");
      e.pcBegin = pointer(&p, end, cie->second.fdeEncoding);
      pointer(&p, end, cie->second.fdeEncoding);  // the range, in the same format
      const uint64_t field = e.pcBegin.at;
      const int size = EhPointerSize(e.pcBegin.encoding);
      uint64_t value = size == 8 ? Little(b, field) | uint64_t{Little(b, field + 4)} << 32
                                 : Little(b, field, size);
      if ((e.pcBegin.encoding & 0x08) && size < 8) {  // signed: extended from its top bit
        const int unused = 64 - 8 * size;
        value = static_cast<uint64_t>(static_cast<int64_t>(value << unused) >> unused);
      }
      switch (e.pcBegin.encoding & 0x70) {
        case 0x00:
          break;
        case 0x10:
          value += eh->addr + field;
          break;  // pc-relative
        default:
          Fail("its __eh_frame uses pointer encoding " + std::to_string(e.pcBegin.encoding));
      }
      e.function = value;
      if (cie->second.augmented) {
        const uint64_t augLength = uleb(&p, end);
        const uint64_t augEnd = p + augLength;
        e.lsda = pointer(&p, end, cie->second.lsdaEncoding);
        if (augLength > end || augEnd > end) cutShort();
      }
    }
    out.push_back(e);
    at = end;
  }
  return out;
}

const MachOSection* MachOFile::FindSection(const std::string& segment,
                                           const std::string& name) const {
  for (const MachOSegment& s : segments_) {
    for (const MachOSection& x : s.sections) {
      if (x.segment == segment && x.name == name) return &x;
    }
  }
  return nullptr;
}

std::vector<uint8_t> MachOFile::SectionBytes(const MachOSection& section) const {
  if (section.ZeroFill()) return {};
  CheckRange(section.offset, section.size, "section " + section.segment + "," + section.name);
  return {bytes_.begin() + section.offset, bytes_.begin() + section.offset + section.size};
}

}  // namespace tavu::testing
