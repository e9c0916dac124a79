# SPDX-License-Identifier: GPL-3.0-or-later
# Compile settings shared by every target of the project, on one INTERFACE target.
add_library(velmora_settings INTERFACE)
target_compile_features(velmora_settings INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
# The warnings below catch real faults (a local hiding a member, a cast that drops const, a
# base without a virtual destructor); fix what they find, never silence them with a pragma.
target_compile_options(velmora_settings INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
  -Woverloaded-virtual -Wcast-qual -Wold-style-cast)
if(VELMORA_WERROR)
  target_compile_options(velmora_settings INTERFACE -Werror)
endif()
# Debug sections compressed: a test build's programs, each linking the whole core, take a third
# of the disk they would otherwise (3.3 GB down to 1.4 GB), which a CI machine may not have.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-gz VELMORA_COMPRESS_DEBUG)
if(VELMORA_COMPRESS_DEBUG)
  target_compile_options(velmora_settings INTERFACE -gz)
  target_link_options(velmora_settings INTERFACE -gz)
endif()
# Every conversion between bytes and text says its encoding; connect() takes no narrowing argument.
target_compile_definitions(velmora_settings INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS)

# The version lives in one generated header ("VelmoraVersion.h"), not on every command line, so
# that bumping it rebuilds only the files that include it.
configure_file(${CMAKE_CURRENT_LIST_DIR}/VelmoraVersion.h.in ${CMAKE_BINARY_DIR}/generated/VelmoraVersion.h)
target_include_directories(velmora_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)

# Sanitizer builds: -DVELMORA_SANITIZE=address,undefined or thread.
set(VELMORA_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined | thread)")
if(VELMORA_SANITIZE)
  target_compile_options(velmora_settings INTERFACE -fsanitize=${VELMORA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(velmora_settings INTERFACE -fsanitize=${VELMORA_SANITIZE})
endif()

# Hardening as Debian's dpkg-buildflags gives it to a package build: fortified C library calls,
# stack protector, format checks, a read-only relocation table resolved at start (relro, now),
# position-independent executables. Fortification needs an optimised build; sanitizer builds
# bring their own checks.
option(VELMORA_HARDENING "Build with Debian's hardening flags" ON)
if(VELMORA_HARDENING AND NOT VELMORA_SANITIZE)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  target_compile_options(velmora_settings INTERFACE -fstack-protector-strong -Wformat -Werror=format-security
    "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  target_link_options(velmora_settings INTERFACE LINKER:-z,relro LINKER:-z,now)
endif()
