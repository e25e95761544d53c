# The Windows stub (build/relinst-win.exe): the installer core with the shared host code
# (virtual PC, stream moves, destinations), the shared inflater as DOS links it (each body
# streamed through its window: no libdeflate for this target), the Windows files layer and
# the Windows console front end, cross-built with Debian's mingw-w64 compiler and linked
# statically, so the one file runs on any 64-bit Windows. Skipped, with a line saying so,
# where the cross compiler or its zlib is missing.
find_program(MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++)
find_file(MINGW_ZLIB libz.a PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH)
if(NOT MINGW_CXX OR NOT MINGW_ZLIB)
  message(STATUS "Windows stub: skipped (needs g++-mingw-w64-x86-64-posix and libz-mingw-w64-dev)")
  set(RELINST_WINDOWS OFF)
  return()
endif()
set(RELINST_WINDOWS ON)
message(STATUS "Windows stub: ${MINGW_CXX}")

set(WINDOWS_SOURCES ${CORE_SOURCES} ${HOST_INSTALLER_SOURCES} installer/host/main.cpp
  platform/host/virtual_pc.cpp platform/host/default_dac.cpp platform/host/keys.cpp
  platform/host/stream_moves.cpp platform/host/destinations.cpp platform/dos/inflate_stream.cpp
  platform/host/terminal/terminal_render.cpp platform/host/terminal/cp437.cpp
  platform/host/dos_names.cpp platform/host/frame_pacing.cpp platform/windows/win_files.cpp platform/windows/console_front.cpp
  platform/windows/windows_names.cpp platform/windows/typed_path.cpp
  platform/windows/crc32_zlib.cpp)
set(WINDOWS_ABSOLUTE)
foreach(source ${WINDOWS_SOURCES})
  if(IS_ABSOLUTE ${source})
    list(APPEND WINDOWS_ABSOLUTE ${source})
  else()
    list(APPEND WINDOWS_ABSOLUTE ${CMAKE_SOURCE_DIR}/${source})
  endif()
endforeach()
set(WINDOWS_STUB ${CMAKE_BINARY_DIR}/relinst-win.exe)
set(WINDOWS_FLAGS -std=c++20 -O2 -s -static ${WARNINGS} -Wno-cast-function-type
  -DRELINST_VERSION="${PROJECT_VERSION}" -DUNICODE -D_UNICODE
  -DRELINST_STREAM_LIMITS="platform/host/host_stream_limits.h"
  -DRELINST_STREAM_MOVES="platform/host/host_stream_moves.h"
  -I${CMAKE_SOURCE_DIR} -I${CMAKE_SOURCE_DIR}/platform/host
  -I${CMAKE_SOURCE_DIR}/platform/host/terminal -I${CMAKE_BINARY_DIR}/generated)
add_custom_command(OUTPUT ${WINDOWS_STUB}
  COMMAND ${MINGW_CXX} ${WINDOWS_FLAGS}
    ${WINDOWS_ABSOLUTE} ${MINGW_ZLIB} -Wl,--section-alignment=0x10000 -o ${WINDOWS_STUB}
  COMMAND relpack stamp ${WINDOWS_STUB}
  DEPENDS ${WINDOWS_ABSOLUTE} ${PICTURE_INC} relpack
  COMMENT "Cross-building the Windows stub"
  VERBATIM)
add_custom_target(relinst_windows ALL DEPENDS ${WINDOWS_STUB})

# The backend contract's cases on the Windows backend, for the tests (run under wine).
set(WINDOWS_CHECK ${CMAKE_BINARY_DIR}/tests/windows-check.exe)
set(WINDOWS_CHECK_SOURCES ${WINDOWS_ABSOLUTE})
list(REMOVE_ITEM WINDOWS_CHECK_SOURCES ${CMAKE_SOURCE_DIR}/installer/host/main.cpp)
add_custom_command(OUTPUT ${WINDOWS_CHECK}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests
  COMMAND ${MINGW_CXX} ${WINDOWS_FLAGS}
    ${WINDOWS_CHECK_SOURCES} ${CMAKE_SOURCE_DIR}/tests/platform/contract_cases.cpp
    ${CMAKE_SOURCE_DIR}/tests/windows/windows_check.cpp ${MINGW_ZLIB} -o ${WINDOWS_CHECK}
  DEPENDS ${WINDOWS_CHECK_SOURCES} ${CMAKE_SOURCE_DIR}/tests/platform/contract_cases.cpp
    ${CMAKE_SOURCE_DIR}/tests/windows/windows_check.cpp ${PICTURE_INC}
  COMMENT "Cross-building the Windows backend's contract check"
  VERBATIM)
add_custom_target(relinst_windows_check ALL DEPENDS ${WINDOWS_CHECK})
