# The macOS x86_64 bundles. On a Mac, Apple's own tools build them and this file sets nothing.
# Elsewhere they are cross-built: zig 0.11's clang compiles against zig's own macOS headers and
# libc++ (scripts/macos-toolchain.sh fetches zig), and Debian's ld64.lld-19 links, since zig's
# own Mach-O linker has neither -bundle nor -exported_symbols_list.
if(CMAKE_HOST_SYSTEM_NAME STREQUAL "Darwin")
  return()
endif()

set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# The oldest macOS zig 0.11 can target; the bundle's Info.plist says the same.
set(CMAKE_OSX_DEPLOYMENT_TARGET 11.0 CACHE STRING "" FORCE)
set(TAVU_MACOS_TARGET x86_64-macos.${CMAKE_OSX_DEPLOYMENT_TARGET})

set(TAVU_ZIG_DIR ${CMAKE_CURRENT_LIST_DIR}/../build/toolchains/zig-0.11.0)
get_filename_component(TAVU_ZIG_DIR ${TAVU_ZIG_DIR} ABSOLUTE)
if(NOT EXISTS ${TAVU_ZIG_DIR}/zig)
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/macos-toolchain.sh ${TAVU_ZIG_DIR}
                  OUTPUT_QUIET RESULT_VARIABLE fetched)
  if(NOT fetched EQUAL 0)
    message(FATAL_ERROR "cannot set up the macOS cross toolchain (scripts/macos-toolchain.sh)")
  endif()
endif()

set(CMAKE_C_COMPILER ${TAVU_ZIG_DIR}/zig)
set(CMAKE_C_COMPILER_ARG1 cc)
set(CMAKE_CXX_COMPILER ${TAVU_ZIG_DIR}/zig)
set(CMAKE_CXX_COMPILER_ARG1 c++)
# With the target named here CMake passes it to every compile; named in the flags instead, it
# would also link a test program, for which zig first builds a debug libc++.
set(CMAKE_C_COMPILER_TARGET ${TAVU_MACOS_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${TAVU_MACOS_TARGET})
# The compiler checks compile without linking: CMake's verbose link flag (-Wl,-v) is one zig
# refuses, and a link would go through zig's linker, which is not the one the bundles use.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# GNU ar cannot index Mach-O objects.
set(CMAKE_AR /usr/bin/llvm-ar-19 CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB /usr/bin/llvm-ranlib-19 CACHE FILEPATH "" FORCE)
set(CMAKE_LINKER /usr/bin/ld64.lld-19 CACHE FILEPATH "" FORCE)
# CMake's Darwin rules would replace a link rule set here; this file is read after them.
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/macos-x86_64-rules.cmake)

set(CMAKE_FIND_ROOT_PATH ${TAVU_ZIG_DIR}/lib/libc)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
