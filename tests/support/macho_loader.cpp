#include "tests/support/macho_loader.h"

#include <pthread.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>
#include <unwind.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include "hostsim/module.h"

// libgcc's registry of DWARF unwind tables, which its unwinder searches before the ELF objects.
extern "C" void __register_frame(void*);
extern "C" void __deregister_frame(void*);

namespace tavu::testing {

namespace {
using namespace macho;

constexpr uint64_t kPage = 0x1000;
uint64_t PageUp(uint64_t v) { return (v + kPage - 1) & ~(kPage - 1); }

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "macOS bundle: %s\n", what);
  std::abort();
}

// ---------------------------------------------------------------------------------------------
// The loaded images, so that a shim can tell which bundle called it (by its return address) and
// the keys a bundle created can be deleted when it is unloaded: a thread that exits after the
// unload would otherwise run a key destructor that is no longer mapped.
struct Loaded {
  const uint8_t* begin;
  const uint8_t* end;
  std::vector<pthread_key_t> keys;
};
std::mutex g_loadedMutex;
std::map<const MachOImage*, Loaded> g_loaded;

// ---------------------------------------------------------------------------------------------
// Shims for the libSystem imports whose types or values differ from glibc's.

// Error numbers the pthread calls return, where macOS numbers them otherwise.
int MacError(int e) {
  switch (e) {
    case EAGAIN:
      return 35;
    case EDEADLK:
      return 11;
    case ETIMEDOUT:
      return 60;
    case ENOTSUP:
      return 45;
    default:
      return e;  // EPERM, ENOMEM, EBUSY, EINVAL share their numbers
  }
}

// macOS's pthread_mutex_t is 64 bytes: a signature and opaque room. Only the static initialiser
// (PTHREAD_MUTEX_INITIALIZER) is supported, as the bundles import no pthread_mutex_init; glibc's
// mutex lives in the opaque room, where the initialiser's zeros are glibc's own initialiser.
struct MacMutex {
  long signature;
  char opaque[56];
};
constexpr long kMacMutexInitializer = 0x32AAABA7;
static_assert(sizeof(pthread_mutex_t) <= sizeof(MacMutex::opaque));

pthread_mutex_t* GlibcMutex(MacMutex* m) {
  if (m->signature != kMacMutexInitializer) Die("a pthread mutex of a kind this loader lacks");
  return reinterpret_cast<pthread_mutex_t*>(m->opaque);
}
int MacMutexLock(MacMutex* m) { return MacError(pthread_mutex_lock(GlibcMutex(m))); }
int MacMutexUnlock(MacMutex* m) { return MacError(pthread_mutex_unlock(GlibcMutex(m))); }

// macOS's pthread_once_t is 16 bytes with a signature; glibc reads its first word as "done".
struct MacOnce {
  long signature;
  char opaque[8];
};
constexpr long kMacOnceInitializer = 0x30B1BCBA;
static_assert(sizeof(pthread_once_t) <= sizeof(MacOnce::opaque));
int MacOnceCall(MacOnce* once, void (*init)()) {
  if (once->signature != kMacOnceInitializer) Die("a pthread_once_t without its initialiser");
  return MacError(pthread_once(reinterpret_cast<pthread_once_t*>(once->opaque), init));
}

// macOS's pthread_key_t is an unsigned long; glibc's an unsigned int.
__attribute__((noinline)) int MacKeyCreate(unsigned long* key, void (*destructor)(void*)) {
  const auto* caller = static_cast<const uint8_t*>(__builtin_return_address(0));
  pthread_key_t k;
  const int e = pthread_key_create(&k, destructor);
  if (e != 0) return MacError(e);
  *key = k;
  std::lock_guard<std::mutex> lock(g_loadedMutex);
  for (auto& [image, loaded] : g_loaded) {
    if (caller >= loaded.begin && caller < loaded.end) loaded.keys.push_back(k);
  }
  return 0;
}
void* MacGetSpecific(unsigned long key) {
  return pthread_getspecific(static_cast<pthread_key_t>(key));
}
int MacSetSpecific(unsigned long key, const void* value) {
  return MacError(pthread_setspecific(static_cast<pthread_key_t>(key), value));
}

// Lazy pointers are all bound at load, so the stub helper never reaches the binder.
void StubBinder() { Die("dyld_stub_binder called: a lazy pointer was left unbound"); }

FILE* g_stderrp = stderr;  // ___stderrp is the variable holding stderr

// macOS's C-locale ctype table (_RuneLocale), which the bundle's inline isdigit() and friends
// index directly: __runetype[c] holds class bits and, for hex digits, the digit's value.
struct MacRuneLocale {
  char magic[8];
  char encoding[32];
  void* sgetrune;
  void* sputrune;
  int32_t invalidRune;
  uint32_t runetype[256];
  int32_t maplower[256];
  int32_t mapupper[256];
  char rest[128];  // range tables, variable data and class names: all empty in the C locale
};
static_assert(offsetof(MacRuneLocale, runetype) == 60 && offsetof(MacRuneLocale, mapupper) == 2108);

MacRuneLocale MakeRuneLocale() {
  MacRuneLocale r{};
  std::memcpy(r.magic, "RuneMagA", 8);
  std::memcpy(r.encoding, "NONE", 4);
  r.invalidRune = 0xFFFD;
  enum : uint32_t {
    kA = 0x100,
    kC = 0x200,
    kD = 0x400,
    kG = 0x800,
    kL = 0x1000,
    kP = 0x2000,
    kS = 0x4000,
    kU = 0x8000,
    kX = 0x10000,
    kB = 0x20000,
    kR = 0x40000,
    kWidth1 = 0x40000000,
  };
  for (int c = 0; c < 256; ++c) {
    uint32_t t = 0;
    if (c < 128) {
      if (std::isalpha(c)) t |= kA;
      if (std::iscntrl(c)) t |= kC;
      if (std::isdigit(c)) t |= kD | kX | static_cast<uint32_t>(c - '0');
      if (std::isxdigit(c) && std::isalpha(c))
        t |= kX | static_cast<uint32_t>(std::tolower(c) - 'a' + 10);
      if (std::isgraph(c)) t |= kG;
      if (std::islower(c)) t |= kL;
      if (std::ispunct(c)) t |= kP;
      if (std::isspace(c)) t |= kS;
      if (std::isupper(c)) t |= kU;
      if (std::isblank(c)) t |= kB;
      if (std::isprint(c)) t |= kR | kWidth1;
    }
    r.runetype[c] = t;
    r.maplower[c] = c < 128 ? std::tolower(c) : c;
    r.mapupper[c] = c < 128 ? std::toupper(c) : c;
  }
  return r;
}
MacRuneLocale g_runeLocale = MakeRuneLocale();

// The libSystem symbols this loader provides, by their Mach-O names.
const std::map<std::string, void*>& Imports() {
  static const std::map<std::string, void*> imports = {
      {"___stderrp", &g_stderrp},
      {"__DefaultRuneLocale", &g_runeLocale},
      {"_fputc", reinterpret_cast<void*>(&fputc)},
      {"_vfprintf", reinterpret_cast<void*>(&vfprintf)},
      {"_fwrite", reinterpret_cast<void*>(&fwrite)},
      {"_snprintf", reinterpret_cast<void*>(&snprintf)},
      {"_malloc", reinterpret_cast<void*>(&malloc)},
      {"_calloc", reinterpret_cast<void*>(&calloc)},
      {"_realloc", reinterpret_cast<void*>(&realloc)},
      {"_free", reinterpret_cast<void*>(&free)},
      {"_aligned_alloc", reinterpret_cast<void*>(&aligned_alloc)},
      {"___bzero", reinterpret_cast<void*>(&bzero)},
      {"_memchr",
       reinterpret_cast<void*>(static_cast<const void* (*)(const void*, int, size_t)>(&memchr))},
      {"_strlen", reinterpret_cast<void*>(&strlen)},
      {"_strcmp", reinterpret_cast<void*>(&strcmp)},
      {"_strncmp", reinterpret_cast<void*>(&strncmp)},
      {"_abort", reinterpret_cast<void*>(&abort)},
      {"_pthread_mutex_lock", reinterpret_cast<void*>(&MacMutexLock)},
      {"_pthread_mutex_unlock", reinterpret_cast<void*>(&MacMutexUnlock)},
      {"_pthread_once", reinterpret_cast<void*>(&MacOnceCall)},
      {"_pthread_key_create", reinterpret_cast<void*>(&MacKeyCreate)},
      {"_pthread_getspecific", reinterpret_cast<void*>(&MacGetSpecific)},
      {"_pthread_setspecific", reinterpret_cast<void*>(&MacSetSpecific)},
      {"dyld_stub_binder", reinterpret_cast<void*>(&StubBinder)},
      {"__Unwind_RaiseException", reinterpret_cast<void*>(&_Unwind_RaiseException)},
      {"__Unwind_Resume", reinterpret_cast<void*>(&_Unwind_Resume)},
      {"__Unwind_DeleteException", reinterpret_cast<void*>(&_Unwind_DeleteException)},
      {"__Unwind_GetIP", reinterpret_cast<void*>(&_Unwind_GetIP)},
      {"__Unwind_SetIP", reinterpret_cast<void*>(&_Unwind_SetIP)},
      {"__Unwind_SetGR", reinterpret_cast<void*>(&_Unwind_SetGR)},
      {"__Unwind_GetRegionStart", reinterpret_cast<void*>(&_Unwind_GetRegionStart)},
      {"__Unwind_GetLanguageSpecificData",
       reinterpret_cast<void*>(&_Unwind_GetLanguageSpecificData)},
  };
  return imports;
}

// ---------------------------------------------------------------------------------------------
// Unwind information. Apple's unwinder reads __unwind_info's compact entries first; libgcc's reads
// only DWARF. So the loader hands libgcc one DWARF table: a copy of __eh_frame (the functions whose
// compact entry defers to DWARF) and an entry built from each compact entry. The table lies in the
// mapping just past the image, and every pointer in it is relative to its own place, so the bytes
// are built from the file before anything is mapped.

class Bytes {
 public:
  void U8(uint8_t v) { b_.push_back(v); }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Uleb(uint64_t v) {
    do {
      uint8_t byte = v & 0x7F;
      v >>= 7;
      b_.push_back(static_cast<uint8_t>(byte | (v ? 0x80 : 0)));
    } while (v);
  }
  void Sleb(int64_t v) {
    for (bool more = true; more;) {
      uint8_t byte = v & 0x7F;
      v >>= 7;
      more = !((v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40)));
      b_.push_back(static_cast<uint8_t>(byte | (more ? 0x80 : 0)));
    }
  }
  void Patch32(std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  std::vector<uint8_t>& data() { return b_; }
  std::size_t size() const { return b_.size(); }

 private:
  std::vector<uint8_t> b_;
};

// DWARF pointer encodings this code writes and reads.
constexpr uint8_t kPcrelSdata4 = 0x1B, kIndirectPcrelSdata4 = 0x9B, kOmit = 0xFF;
// DWARF register numbers of x86-64, by compact unwind's register numbers 1..6.
constexpr uint8_t kDwarfReg[7] = {0, 3 /* rbx */, 12, 13, 14, 15, 6 /* rbp */};
constexpr uint8_t kRsp = 7, kRbp = 6, kRip = 16;

class UnwindTable {
 public:
  UnwindTable(const MachOFile& file, uint64_t vmbase, uint64_t tableAt)
      : file_(file), vmbase_(vmbase), at_(tableAt) {}

  std::vector<uint8_t> Build() {
    if (const MachOSection* eh = file_.FindSection("__TEXT", "__eh_frame")) CopyEhFrame(*eh);
    const MachOCompactUnwind compact = file_.CompactUnwind();
    personalities_ = compact.personalities;
    for (const MachOCompactEntry& e : compact.entries) AddCompact(e);
    out_.U32(0);  // the table's end
    return std::move(out_.data());
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error(file_.name() + ": " + what);
  }
  // A little-endian word of the file, checked against [from, to).
  uint32_t Word(uint64_t from, uint64_t to, uint64_t at, int size = 4) const {
    if (at < from || at > to || to - at < static_cast<uint64_t>(size)) {
      Fail("its unwind information points outside its section");
    }
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) v |= uint32_t{file_.bytes()[at + i]} << (8 * i);
    return v;
  }
  // The file offset of image offset `offset`, in a segment's file bytes.
  uint64_t FileOffset(uint64_t offset, uint64_t size) const {
    for (const MachOSegment& s : file_.Segments()) {
      const uint64_t vm = offset + vmbase_;
      if (vm >= s.vmaddr && vm - s.vmaddr <= s.filesize && size <= s.filesize - (vm - s.vmaddr)) {
        return s.fileoff + (vm - s.vmaddr);
      }
    }
    Fail("its unwind information points outside the file");
  }

  // A pointer of the copied __eh_frame; a pc-relative one is moved by -delta so that it still
  // reaches its target from the copy.
  void Relocate(std::vector<uint8_t>& b, const MachOEhPointer& pointer, int64_t delta) {
    if (pointer.encoding == kOmit) return;
    const int size = EhPointerSize(pointer.encoding);
    // Only pc-relative pointers are written for this target; an absolute address would need the
    // image's base, which the table is built without.
    if ((pointer.encoding & 0x70) != 0x10 || size == 2) {
      Fail("its __eh_frame uses pointer encoding " + std::to_string(pointer.encoding));
    }
    if (size == 4) {
      int32_t v;
      std::memcpy(&v, &b[pointer.at], 4);
      const int64_t moved = int64_t{v} - delta;
      if (moved != static_cast<int32_t>(moved)) Fail("its __eh_frame cannot be moved");
      v = static_cast<int32_t>(moved);
      std::memcpy(&b[pointer.at], &v, 4);
    } else {
      int64_t v;
      std::memcpy(&v, &b[pointer.at], 8);
      v -= delta;
      std::memcpy(&b[pointer.at], &v, 8);
    }
  }

  // The whole entries of __eh_frame, their pointers moved; its terminator, if any, is written
  // once, after the entries built from compact unwind.
  void CopyEhFrame(const MachOSection& eh) {
    const std::vector<MachOEhFrameEntry> entries = file_.EhFrame();
    std::vector<uint8_t> b = file_.SectionBytes(eh);
    const int64_t delta = static_cast<int64_t>(at_) - static_cast<int64_t>(eh.addr - vmbase_);
    std::size_t used = 0;
    for (const MachOEhFrameEntry& e : entries) {
      for (const MachOEhPointer& pointer : {e.personality, e.pcBegin, e.lsda}) {
        Relocate(b, pointer, delta);
      }
      used = e.offset + e.size;
    }
    out_.data().insert(out_.data().end(), b.begin(), b.begin() + used);
  }

  // A pc-relative word at the end of the table, reaching image offset `target`.
  void PcrelTo(uint64_t target) {
    const int64_t v = static_cast<int64_t>(target) - static_cast<int64_t>(at_ + out_.size());
    out_.U32(static_cast<uint32_t>(static_cast<int32_t>(v)));
  }
  void Align8(std::size_t start) {
    while ((out_.size() - start) % 8 != 4) out_.U8(0);  // DW_CFA_nop; length word excluded
  }

  // One CIE per personality (0: none): CFA = rsp + 8, return address at CFA - 8.
  std::size_t CieFor(uint32_t personality) {
    const auto found = cieAt_.find(personality);
    if (found != cieAt_.end()) return found->second;
    const std::size_t start = out_.size();
    out_.U32(0);  // length, patched below
    out_.U32(0);  // CIE id
    out_.U8(1);   // version
    for (char c : std::string(personality ? "zPLR" : "zR")) out_.U8(static_cast<uint8_t>(c));
    out_.U8(0);
    out_.Uleb(1);   // code alignment
    out_.Sleb(-8);  // data alignment
    out_.U8(kRip);  // return address register
    out_.Uleb(personality ? 7 : 1);
    if (personality) {
      if (personality > personalities_.size())
        Fail("its __unwind_info names a personality it lacks");
      out_.U8(kIndirectPcrelSdata4);
      PcrelTo(personalities_[personality - 1]);  // the slot holding the personality's address
      out_.U8(kPcrelSdata4);                     // LSDA
    }
    out_.U8(kPcrelSdata4);                       // FDE pointers
    out_.U8(0x0C), out_.U8(kRsp), out_.Uleb(8);  // DW_CFA_def_cfa rsp, 8
    out_.U8(0x80 | kRip), out_.Uleb(1);          // DW_CFA_offset rip, CFA - 8
    Align8(start);
    out_.Patch32(start, static_cast<uint32_t>(out_.size() - start - 4));
    cieAt_[personality] = start;
    return start;
  }

  void AddCompact(const MachOCompactEntry& e) {
    const uint32_t mode = (e.encoding >> 24) & 0x0F;
    if (e.encoding == 0 || mode == 4) return;  // no unwind information / described by __eh_frame
    const uint32_t personality = (e.encoding >> 28) & 0x3;
    const std::size_t cie = CieFor(personality);
    const std::size_t start = out_.size();
    out_.U32(0);
    out_.U32(static_cast<uint32_t>(out_.size() - cie));
    PcrelTo(e.start);
    out_.U32(e.end - e.start);
    if (personality) {
      out_.Uleb(4);
      if (e.lsda)
        PcrelTo(e.lsda);
      else
        out_.U32(0);
    } else {
      out_.Uleb(0);
    }
    const auto savedAt = [&](uint8_t compactReg, uint64_t slotsBelowCfa) {
      if (compactReg == 0 || compactReg > 6) Fail("its compact unwind names an unknown register");
      out_.U8(static_cast<uint8_t>(0x80 | kDwarfReg[compactReg]));
      out_.Uleb(slotsBelowCfa);
    };
    if (mode == 1) {  // RBP frame: CFA = rbp + 16, saved registers from rbp - 8 * offset up
      const uint32_t offset = (e.encoding >> 16) & 0xFF, regs = e.encoding & 0x7FFF;
      out_.U8(0x0C), out_.U8(kRbp), out_.Uleb(16);
      out_.U8(0x80 | kRbp), out_.Uleb(2);
      for (uint32_t i = 0; i < 5; ++i) {
        const uint8_t reg = (regs >> (3 * i)) & 7;
        if (reg) savedAt(reg, 2 + offset - i);
      }
    } else if (mode == 2 ||
               mode == 3) {  // frameless: pushed registers just below the return address
      uint64_t stack = ((e.encoding >> 16) & 0xFF) * 8;
      if (mode == 3) {  // the size is the immediate of the function's `sub rsp` instruction
        const uint64_t at = FileOffset(e.start + ((e.encoding >> 16) & 0xFF), 4);
        stack = Word(0, file_.bytes().size(), at) + ((e.encoding >> 13) & 7) * 8;
      }
      const uint32_t count = (e.encoding >> 10) & 7;
      if (count > 6) Fail("its compact unwind saves more than six registers");
      out_.U8(0x0E), out_.Uleb(stack);  // DW_CFA_def_cfa_offset
      const std::vector<uint8_t> regs = Permutation(e.encoding & 0x3FF, count);
      if (regs.size() != count) Fail("its compact unwind has a bad register permutation");
      for (uint32_t i = 0; i < count; ++i) savedAt(regs[i], 1 + count - i);
    } else {
      Fail("its compact unwind has mode " + std::to_string(mode));
    }
    Align8(start);
    out_.Patch32(start, static_cast<uint32_t>(out_.size() - start - 4));
  }

  // The registers a frameless function pushed, in order, from the permutation number compact
  // unwind packs them into (a Lehmer code over the six callee-saved registers).
  static std::vector<uint8_t> Permutation(uint32_t perm, uint32_t count) {
    static constexpr uint32_t kFactors[7][6] = {
        {}, {1}, {5, 1}, {20, 4, 1}, {60, 12, 3, 1}, {120, 24, 6, 2, 1}, {120, 24, 6, 2, 1, 1}};
    uint32_t digits[6] = {};
    for (uint32_t i = 0; i < count; ++i) {
      if (count == 6 && i == 5) break;  // the last of six is what remains
      digits[i] = perm / kFactors[count][i];
      perm -= digits[i] * kFactors[count][i];
    }
    std::vector<uint8_t> regs;
    bool used[7] = {};
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t unused = 0;
      for (uint8_t r = 1; r <= 6; ++r) {
        if (used[r]) continue;
        if (unused++ == digits[i]) {
          regs.push_back(r);
          used[r] = true;
          break;
        }
      }
    }
    return regs;
  }

  const MachOFile& file_;
  uint64_t vmbase_, at_;
  Bytes out_;
  std::vector<uint32_t> personalities_;
  std::map<uint32_t, std::size_t> cieAt_;
};

// ---------------------------------------------------------------------------------------------

bool KnownCommand(uint32_t cmd) {
  switch (cmd) {
    case kSegment64:
    case kDyldInfo:
    case kDyldInfoOnly:
    case kSymtab:
    case kDysymtab:
    case kUuid:
    case kBuildVersion:
    case kVersionMinMacosx:
    case kSourceVersion:
    case kLoadDylib:
    case kFunctionStarts:
    case kDataInCode:
    case kCodeSignature:
      return true;
    default:
      return false;
  }
}

int Protection(uint32_t prot) {
  return (prot & kProtRead ? PROT_READ : 0) | (prot & kProtWrite ? PROT_WRITE : 0) |
         (prot & kProtExecute ? PROT_EXEC : 0);
}
}  // namespace

MachOImage::MachOImage(const std::string& path) : name_(path) { Load(MachOFile(path)); }

MachOImage::MachOImage(const MachOFile& file) : name_(file.name()) { Load(file); }

MachOImage::~MachOImage() { Unload(); }

void MachOImage::Load(const MachOFile& file) {
  const auto fail = [&](const std::string& what) -> void {
    throw std::runtime_error(name_ + ": " + what);
  };
  if (file.cputype() != kCpuX86_64)
    fail("not an x86_64 file (cpu type " + std::to_string(file.cputype()) + ")");
  if (file.filetype() != kBundle)
    fail("not a bundle (file type " + std::to_string(file.filetype()) + ")");
  for (const MachOLoadCommand& c : file.LoadCommands()) {
    if (!KnownCommand(c.cmd)) fail("refused: " + LoadCommandName(c.cmd) + " is not supported");
  }
  if (!file.HasDyldInfo()) fail("refused: no LC_DYLD_INFO(_ONLY)");
  const std::vector<MachOSegment>& segments = file.Segments();
  if (segments.empty()) fail("no segments");

  // The image's extent, its segments in address order without overlap.
  uint64_t vmbase = UINT64_MAX, vmend = 0;
  for (const MachOSegment& s : segments) {
    if (s.vmsize == 0) continue;
    if (s.vmaddr % kPage != 0) fail("segment " + s.name + " is not page-aligned");
    if ((s.initprot & kProtWrite) && (s.initprot & kProtExecute)) {
      fail("refused: segment " + s.name + " is writable and executable");
    }
    vmbase = std::min(vmbase, s.vmaddr);
    vmend = std::max(vmend, s.vmaddr + s.vmsize);
    for (const MachOSection& x : s.sections) {
      const uint32_t t = x.Type();
      if (t >= kThreadLocalRegular && t <= kThreadLocalInitFunctionPointers) {
        fail("refused: thread-local variables (section " + x.segment + "," + x.name + ")");
      }
      if (t == kInitFuncOffsets)
        fail("refused: initialiser offsets (section " + x.segment + "," + x.name + ")");
    }
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    for (std::size_t j = i + 1; j < segments.size(); ++j) {
      const MachOSegment &a = segments[i], &b = segments[j];
      if (a.vmsize && b.vmsize && a.vmaddr < b.vmaddr + b.vmsize &&
          b.vmaddr < a.vmaddr + a.vmsize) {
        fail("segments " + a.name + " and " + b.name + " overlap");
      }
    }
  }
  const uint64_t imageSize = PageUp(vmend - vmbase);
  const std::vector<uint8_t> unwind = UnwindTable(file, vmbase, imageSize).Build();
  if (imageSize > (uint64_t{1} << 31)) fail("an image larger than 2 GiB");
  size_ = imageSize + PageUp(unwind.size());

  void* mem = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) fail(std::string("cannot map: ") + std::strerror(errno));
  base_ = static_cast<uint8_t*>(mem);
  try {
    const auto at = [&](const MachOSegment& s) { return base_ + (s.vmaddr - vmbase); };
    for (const MachOSegment& s : segments) {
      if (s.vmsize == 0) continue;
      if (mprotect(at(s), PageUp(s.vmsize), PROT_READ | PROT_WRITE) != 0)
        fail("cannot map " + s.name);
      std::memcpy(at(s), file.bytes().data() + s.fileoff, s.filesize);
    }
    const uint64_t slide = reinterpret_cast<uint64_t>(base_) - vmbase;
    // Each fix-up lies wholly inside its segment (the reader checks); it must also be one the
    // bundle may write, as a fix-up in a read-only segment is a text relocation.
    const auto slot = [&](uint32_t segment, uint64_t offset, uint8_t type,
                          const std::string& what) {
      const MachOSegment& s = segments[segment];
      if (type != kPointer)
        fail("refused: " + what + " of type " + std::to_string(type) + " in " + s.name);
      if (!(s.initprot & kProtWrite)) fail("refused: " + what + " in read-only segment " + s.name);
      return at(s) + offset;  // not necessarily 8-byte aligned: read and written bytewise
    };
    for (const MachORebase& r : file.Rebases()) {
      uint8_t* p = slot(r.segment, r.offset, r.type, "a rebase");
      uint64_t v;
      std::memcpy(&v, p, 8);
      v += slide;
      std::memcpy(p, &v, 8);
    }
    const std::vector<std::string>& libraries = file.Libraries();
    for (const MachOBind& b : file.Binds()) {
      if (b.kind == MachOBind::Kind::kWeak) fail("refused: a weak bind of " + b.symbol);
      if (b.library < 1 || static_cast<uint64_t>(b.library) > libraries.size()) {
        fail("refused: " + b.symbol + " is bound with library ordinal " +
             std::to_string(b.library));
      }
      if (libraries[b.library - 1] != "/usr/lib/libSystem.B.dylib") {
        fail("refused: " + b.symbol + " is imported from " + libraries[b.library - 1]);
      }
      if (b.symbol == "__tlv_bootstrap") fail("refused: thread-local variables (__tlv_bootstrap)");
      const auto found = Imports().find(b.symbol);
      if (found == Imports().end())
        fail("refused: it imports " + b.symbol + ", which this loader does not provide");
      const uint64_t v =
          reinterpret_cast<uint64_t>(found->second) + static_cast<uint64_t>(b.addend);
      std::memcpy(slot(b.segment, b.offset, b.type, "a bind of " + b.symbol), &v, 8);
    }

    // Exports: only plain functions of this image, inside an executable segment.
    const auto inCode = [&](uint64_t address) {
      for (const MachOSegment& s : segments) {
        if ((s.initprot & kProtExecute) && address >= s.vmaddr && address - s.vmaddr < s.vmsize)
          return true;
      }
      return false;
    };
    for (const MachOExport& e : file.Exports()) {
      if ((e.flags & (kExportKindMask | kExportReexport | kExportStubAndResolver)) !=
          kExportRegular) {
        fail("refused: export " + e.name + " has flags " + std::to_string(e.flags));
      }
      if (!inCode(e.offset + vmbase)) fail("export " + e.name + " lies outside the code");
      exports_.push_back({e.name, e.offset + vmbase});
    }

    if (mprotect(base_ + imageSize, PageUp(unwind.size()), PROT_READ | PROT_WRITE) != 0) {
      fail("cannot map the unwind table");
    }
    std::memcpy(base_ + imageSize, unwind.data(), unwind.size());
    for (const MachOSegment& s : segments) {
      if (s.vmsize && mprotect(at(s), PageUp(s.vmsize), Protection(s.initprot)) != 0)
        fail("cannot protect " + s.name);
    }
    if (mprotect(base_ + imageSize, PageUp(unwind.size()), PROT_READ) != 0)
      fail("cannot protect the unwind table");
    {
      std::lock_guard<std::mutex> lock(g_loadedMutex);
      g_loaded[this] = {base_, base_ + size_, {}};
    }
    ehFrame_ = base_ + imageSize;
    __register_frame(ehFrame_);

    // Initialisers and terminators: pointers (rebased by now) into the code.
    std::vector<void (*)()> initialisers;
    for (const MachOSegment& s : segments) {
      for (const MachOSection& x : s.sections) {
        if (x.Type() != kModInitFuncPointers && x.Type() != kModTermFuncPointers) continue;
        for (uint64_t k = 0; k + 8 <= x.size; k += 8) {
          uint64_t p;
          std::memcpy(&p, base_ + (x.addr - vmbase) + k, 8);
          if (p < slide || !inCode(p - slide))
            fail("an initialiser in " + x.name + " points outside the code");
          (x.Type() == kModInitFuncPointers ? initialisers : terminators_)
              .push_back(reinterpret_cast<void (*)()>(p));
        }
      }
    }
    for (void (*init)() : initialisers) init();
  } catch (...) {
    terminators_.clear();
    Unload();
    throw;
  }
}

void MachOImage::Unload() {
  if (!base_) return;
  for (auto it = terminators_.rbegin(); it != terminators_.rend(); ++it) (*it)();
  {
    std::lock_guard<std::mutex> lock(g_loadedMutex);
    const auto found = g_loaded.find(this);
    if (found != g_loaded.end()) {
      for (pthread_key_t k : found->second.keys) pthread_key_delete(k);
      g_loaded.erase(found);
    }
  }
  if (ehFrame_) __deregister_frame(ehFrame_);
  munmap(base_, size_);
  base_ = nullptr;
  ehFrame_ = nullptr;
}

void* MachOImage::Symbol(const std::string& name) const {
  for (const auto& [exported, address] : exports_) {
    if (exported == "_" + name) return base_ + address;
  }
  return nullptr;
}

std::size_t MachOImage::KeyCount() const {
  std::lock_guard<std::mutex> lock(g_loadedMutex);
  const auto found = g_loaded.find(this);
  return found == g_loaded.end() ? 0 : found->second.keys.size();
}

void InstallMachOModuleOpener() {
  static const hostsim::ForeignModuleOpener opener = {
      [](const std::string& path) -> void* {
        // Only Mach-O files are this opener's; anything else goes on to this machine's loader.
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return nullptr;
        uint32_t magic = 0;
        const bool read = std::fread(&magic, 4, 1, f) == 1;
        std::fclose(f);
        if (!read || magic != kMagic64) return nullptr;
        return new MachOImage(path);
      },
      [](void* image, const char* name) { return static_cast<MachOImage*>(image)->Symbol(name); },
      [](void* image) { delete static_cast<MachOImage*>(image); },
  };
  hostsim::SetForeignModuleOpener(&opener);
}

}  // namespace tavu::testing
