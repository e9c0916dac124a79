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
