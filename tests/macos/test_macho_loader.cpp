// The tests' Mach-O loader: each damaged or unsupported bundle is refused with a message naming
// the fault, and a loaded bundle's exceptions, threads and unloading behave.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "hostsim/frame_formats.h"
#include "hostsim/host.h"
#include "hostsim/module.h"
#include "hostsim/session.h"
#include "hostsim/world.h"
#include "platform/pf_suites.h"
#include "tests/support/macho_loader.h"

using tavu::hostsim::Host;
using tavu::hostsim::Module;
using tavu::hostsim::RenderRequest;
using tavu::hostsim::Session;
using tavu::hostsim::World;
using tavu::testing::MachOFile;
using tavu::testing::MachOImage;
namespace macho = tavu::testing::macho;

// libgcc's lookup of the unwind entry that covers `pc`; `func` receives the entry's first address.
struct EhBases {
  void* tbase;
  void* dbase;
  void* func;
};
extern "C" const void* _Unwind_Find_FDE(void* pc, EhBases* bases);

namespace {

const char* const kBundles[] = {TAVU_BUNDLE_Mixara, TAVU_BUNDLE_Chanweave, TAVU_BUNDLE_Lumaguard,
                                TAVU_BUNDLE_Tintmap};

uint32_t Word(const std::vector<uint8_t>& b, std::size_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}
void SetWord(std::vector<uint8_t>& b, std::size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// Where a load command lies in the file; the test fails when the bundle has none.
std::size_t CommandAt(const MachOFile& file, uint32_t cmd) {
  for (const auto& c : file.LoadCommands()) {
    if (c.cmd == cmd) return c.offset;
  }
  ADD_FAILURE() << "no " << tavu::testing::LoadCommandName(cmd);
  return 0;
}

// The offset of `text` (with its terminating zero) in the file from `from` on.
std::size_t Find(const std::vector<uint8_t>& b, const std::string& text, std::size_t from) {
  const auto it =
      std::search(b.begin() + from, b.end(), text.c_str(), text.c_str() + text.size() + 1);
  EXPECT_NE(it, b.end()) << text;
  return it == b.end() ? 0 : static_cast<std::size_t>(it - b.begin());
}

// Loads Mixara's bytes as `alter` left them; the message of the refusal, or "loaded".
std::string LoadAltered(const std::function<void(const MachOFile&, std::vector<uint8_t>&)>& alter) {
  const MachOFile original(TAVU_BUNDLE_Mixara);
  std::vector<uint8_t> bytes = original.bytes();
  alter(original, bytes);
  try {
    MachOImage image(MachOFile(std::move(bytes), "altered"));
    return "loaded";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

TEST(MachOLoader, RefusesEachDamagedOrUnsupportedBundleNamingTheFault) {
  struct Row {
    const char* fault;
    std::function<void(const MachOFile&, std::vector<uint8_t>&)> alter;
    const char* message;
  };
  const auto dyldInfo = [](const MachOFile& f) { return CommandAt(f, macho::kDyldInfoOnly); };
  const auto segmentField = [](const MachOFile& f, const char* name, std::size_t field) {
    std::size_t at = 0;
    for (const auto& c : f.LoadCommands()) {
      if (c.cmd == macho::kSegment64 &&
          std::strncmp(reinterpret_cast<const char*>(&f.bytes()[c.offset + 8]), name, 16) == 0) {
        at = c.offset + field;
      }
    }
    EXPECT_NE(at, 0u) << name;
    return at;
  };
  const Row rows[] = {
      {"cut file", [](const MachOFile&, std::vector<uint8_t>& b) { b.resize(b.size() / 2); },
       "runs past the end of the file"},
      {"cut inside the load commands",
       [](const MachOFile&, std::vector<uint8_t>& b) { b.resize(200); }, "the load commands"},
      {"not x86_64", [](const MachOFile&, std::vector<uint8_t>& b) { SetWord(b, 4, 0x0100000C); },
       "not an x86_64 file"},
      {"not a bundle", [](const MachOFile&, std::vector<uint8_t>& b) { SetWord(b, 12, 2); },
       "not a bundle"},
      {"chained fixups",
       [&](const MachOFile& f, std::vector<uint8_t>& b) {
         SetWord(b, dyldInfo(f), macho::kDyldChainedFixups);
       },
       "LC_DYLD_CHAINED_FIXUPS"},
      {"unknown load command",
       [](const MachOFile& f, std::vector<uint8_t>& b) {
         SetWord(b, CommandAt(f, macho::kUuid), 0x7F);
       },
       "load command 0x7f"},
      {"unknown bind opcode",
       [&](const MachOFile& f, std::vector<uint8_t>& b) { b[Word(b, dyldInfo(f) + 16)] = 0xE0; },
       "unknown bind opcode 0xe0"},
      {"unknown rebase opcode",
       [&](const MachOFile& f, std::vector<uint8_t>& b) { b[Word(b, dyldInfo(f) + 8)] = 0x90; },
       "unknown rebase opcode 0x90"},
      // Rebase type pointer, segment 2 (__DATA, one page) at 0x1000, once.
      {"fix-up outside its segment",
       [&](const MachOFile& f, std::vector<uint8_t>& b) {
         const uint8_t program[] = {0x11, 0x22, 0x80, 0x20, 0x51, 0x00};
         std::memcpy(&b[Word(b, dyldInfo(f) + 8)], program, sizeof program);
       },
       "lies outside segment __DATA"},
      {"fix-up in the code",
       [&](const MachOFile& f, std::vector<uint8_t>& b) {
         const uint8_t program[] = {0x11, 0x20, 0x10, 0x51, 0x00};
         std::memcpy(&b[Word(b, dyldInfo(f) + 8)], program, sizeof program);
       },
       "read-only segment __TEXT"},
      {"unknown import",
       [&](const MachOFile& f, std::vector<uint8_t>& b) {
         b[Find(b, "_strlen", Word(b, dyldInfo(f) + 32)) + 6] = 'm';
       },
       "_strlem, which this loader does not provide"},
      // In the lazy stream a zero byte only ends an entry, so the shorter name fits in place.
      {"thread-local import",
       [&](const MachOFile& f, std::vector<uint8_t>& b) {
         const std::size_t at = Find(b, "__Unwind_DeleteException", Word(b, dyldInfo(f) + 32));
         std::memset(&b[at], 0, 24);
         std::memcpy(&b[at], "__tlv_bootstrap", 15);
       },
       "thread-local variables (__tlv_bootstrap)"},
      {"thread-local section",
       [](const MachOFile&, std::vector<uint8_t>& b) {
         // The section header's flags follow its two names, addr, size, offset, align, reloff
         // and nreloc: 64 bytes in; the header is found by its name in the load commands.
         const std::size_t header = Find(b, "__data", 32);
         b[header + 64] = macho::kThreadLocalVariables;
       },
       "thread-local variables (section __DATA,__data)"},
      {"another library",
       [](const MachOFile&, std::vector<uint8_t>& b) {
         b[Find(b, "/usr/lib/libSystem.B.dylib", 32) + 19] = 'C';
       },
       "imported from /usr/lib/libSystem.C.dylib"},
      {"writable code",
       [&](const MachOFile& f, std::vector<uint8_t>& b) {
         SetWord(b, segmentField(f, "__TEXT", 60), 7);
       },
       "__TEXT is writable and executable"},
      {"segment beyond the file",
       [&](const MachOFile& f, std::vector<uint8_t>& b) {
         SetWord(b, segmentField(f, "__DATA", 40), 0x7FFFF000);
       },
       "segment __DATA"},
      {"damaged unwind information",
       [](const MachOFile& f, std::vector<uint8_t>& b) {
         const auto* info = f.FindSection("__TEXT", "__unwind_info");
         ASSERT_NE(info, nullptr);
         SetWord(b, info->offset + 20, 0x7FFFFFF0);  // the index array's offset
       },
       "points outside its section"},
  };
  for (const Row& row : rows) {
    const std::string message = LoadAltered(row.alter);
    EXPECT_NE(message.find(row.message), std::string::npos) << row.fault << ": " << message;
  }
  EXPECT_EQ(LoadAltered([](const MachOFile&, std::vector<uint8_t>&) {}), "loaded");
}

// Every function of each bundle lies in an unwind entry libgcc finds while the bundle is loaded
// (an entry built from compact unwind or one of the copied __eh_frame), which begins at a function
// start at or before it; after the unload libgcc finds none there.
TEST(MachOLoader, EveryFunctionHasAnUnwindEntryWhileLoadedAndNoneAfter) {
  for (const char* path : kBundles) {
    const MachOFile file(path);
    const std::vector<uint64_t> starts = file.FunctionStarts();
    ASSERT_FALSE(starts.empty()) << path;
    const std::set<uint64_t> isStart(starts.begin(), starts.end());
    const uint8_t* base = nullptr;
    {
      const MachOImage image(file);
      base = image.begin();
      int bad = 0;
      for (uint64_t start : starts) {
        EhBases bases{};
        const void* fde = _Unwind_Find_FDE(const_cast<uint8_t*>(base + start), &bases);
        const uint64_t func = static_cast<uint64_t>(static_cast<const uint8_t*>(bases.func) - base);
        if ((!fde || func > start || !isStart.count(func)) && ++bad <= 5) {
          ADD_FAILURE() << path << ": no unwind entry for the function at 0x" << std::hex << start;
        }
      }
    }
    for (uint64_t start : starts) {
      EhBases bases{};
      if (_Unwind_Find_FDE(const_cast<uint8_t*>(base + start), &bases) != nullptr) {
        ADD_FAILURE() << path << ": an unwind entry left after the unload at 0x" << std::hex
                      << start;
        break;
      }
    }
  }
}

// A command that makes the bundle throw the 516 of a missing suite and catch it in EffectMain.
PF_Err SetupWithoutUtilitySuite(const Module& module) {
  Host host;
  host.RemoveSuite("AEGP Utility Suite", 7);
  Session session(host, module);
  return session.Send(PF_Cmd_GLOBAL_SETUP);
}

TEST(MachOLoader, RunsTheBundlesSideBySideAndAgainAfterUnloading) {
  const char* const names[] = {"tavu-Blending", "tavu-Combine RGBA", "tavu-Brightness Check",
                               "tavu-Color Gray"};
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<Module>> loaded;
    for (const char* path : kBundles) loaded.push_back(std::make_unique<Module>(path));
    // Unloading one leaves the others' code, keys and unwind entries in place.
    loaded[round].reset();
    for (std::size_t i = 0; i < loaded.size(); ++i) {
      if (!loaded[i]) continue;
      EXPECT_EQ(loaded[i]->Describe().displayName, names[i]) << round;
      EXPECT_EQ(SetupWithoutUtilitySuite(*loaded[i]), 516) << names[i] << " round " << round;
    }
  }
}

// Renders on eight threads at once, each of which throws the 516 of the missing iterate suite
// inside the bundle and catches it there: every thread's throw finds its handler.
TEST(MachOLoader, ExceptionsThrownAndCaughtInsideTheBundleOnManyThreads) {
  Host host;
  const Module module(TAVU_BUNDLE_Mixara);
  Session session(host, module);
  ASSERT_EQ(session.Setup(), PF_Err_NONE);
  host.RemoveSuite(kPFIterate8Suite, kPFIterateSuiteVersion);
  const auto& format = tavu::hostsim::kFrameFormats[0];
  std::atomic<int> caught{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        World input(format.layout, 16, 4), output(format.layout, 16, 4);
        caught += session.Render(RenderRequest(&input, &output)) == 516;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(caught, 8 * 50);
  EXPECT_EQ(host.OutstandingSuites(), 0);
  EXPECT_EQ(session.Setdown(), PF_Err_NONE);
}

// A thread that threw inside the bundle holds a value under the bundle's exception-globals key,
// whose destructor is the bundle's: it must not run when the thread exits after the unload.
TEST(MachOLoader, AThreadThatThrewExitsAfterTheBundleIsUnloaded) {
  auto image = std::make_unique<MachOImage>(TAVU_BUNDLE_Mixara);
  std::mutex m;
  std::condition_variable cv;
  bool threw = false, unloaded = false;
  PF_Err result = 0;
  std::thread thread([&] {
    // The image's entry point, called as the simulated host would.
    Host host;
    host.RemoveSuite("AEGP Utility Suite", 7);
    const auto main = reinterpret_cast<PF_EffectMainFunc>(image->Symbol("EffectMain"));
    Session session(host, [main](PF_Cmd c, PF_InData* i, PF_OutData* o, PF_ParamDef* p[],
                                 PF_LayerDef* l, void* e) { return main(c, i, o, p, l, e); });
    result = session.Send(PF_Cmd_GLOBAL_SETUP);
    std::unique_lock<std::mutex> lock(m);
    threw = true;
    cv.notify_all();
    cv.wait(lock, [&] { return unloaded; });
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return threw; });
  }
  EXPECT_EQ(result, 516);
  EXPECT_GE(image->KeyCount(), 1u);
  image.reset();
  {
    std::lock_guard<std::mutex> lock(m);
    unloaded = true;
  }
  cv.notify_all();
  thread.join();
}

}  // namespace
