# Link rules of the macOS cross build (cmake/macos-x86_64.cmake): a bundle is linked by
# ld64.lld-19 itself, which takes linker options as they are, not behind -Wl,.
set(CMAKE_C_LINKER_WRAPPER_FLAG "")
set(CMAKE_CXX_LINKER_WRAPPER_FLAG "")
set(CMAKE_CXX_CREATE_SHARED_MODULE
    "<CMAKE_LINKER> -arch x86_64 -platform_version macos ${CMAKE_OSX_DEPLOYMENT_TARGET} ${CMAKE_OSX_DEPLOYMENT_TARGET} -bundle <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
# zig refuses the linker's verbose flag that CMake's compiler checks add on Darwin.
set(CMAKE_C_VERBOSE_FLAG "-v")
set(CMAKE_CXX_VERBOSE_FLAG "-v")
