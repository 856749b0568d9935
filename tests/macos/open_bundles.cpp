// Linked into each executable that runs the macOS bundles: from its start, hostsim::Module opens
// Mach-O files through the tests' loader.
#include "tests/support/macho_loader.h"

namespace {
const bool g_installed = (tavu::testing::InstallMachOModuleOpener(), true);
}  // namespace
