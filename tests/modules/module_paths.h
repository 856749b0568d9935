// Paths of the modules built beside the tests, and what each must say about itself.
#pragma once

#include <string>
#include <vector>

namespace tavu::testing {

struct BuiltModule {
  std::string path;
  std::string displayName;
  std::string matchName;
  bool macosArithmetic;
};

inline std::vector<BuiltModule> BuiltModules() {
  // The macOS bundles, where the suites run against them, compute with the macOS arithmetic.
#ifdef TAVU_MODULES_ARE_BUNDLES
  constexpr bool bundles = true;
#else
  constexpr bool bundles = false;
#endif
  std::vector<BuiltModule> modules = {
      {TAVU_MODULE_Mixara, "tavu-Blending", "ZELQ Blending", bundles},
      {TAVU_MODULE_Chanweave, "tavu-Combine RGBA", "ZELQ CombineRGBA", bundles},
      {TAVU_MODULE_Lumaguard, "tavu-Brightness Check", "ZELQ BrightnessCheck", bundles},
      {TAVU_MODULE_Tintmap, "tavu-Color Gray", "ZELQ ColorGray", bundles},
  };
#ifdef TAVU_MODULE_Mixara_macos
  modules.push_back({TAVU_MODULE_Mixara_macos, "tavu-Blending", "ZELQ Blending", true});
  modules.push_back({TAVU_MODULE_Chanweave_macos, "tavu-Combine RGBA", "ZELQ CombineRGBA", true});
  modules.push_back(
      {TAVU_MODULE_Lumaguard_macos, "tavu-Brightness Check", "ZELQ BrightnessCheck", true});
  modules.push_back({TAVU_MODULE_Tintmap_macos, "tavu-Color Gray", "ZELQ ColorGray", true});
#endif
  return modules;
}

}  // namespace tavu::testing
