# The DOS build: this backend compiled for real mode with the host g++ (-m16), linked
# (optimised whole by g++, then laid out by ld with relinst.ld) with the freestanding
# core objects into a flat MZ image (build/relinst-unpacked.exe), which relpack stamps
# and packs into build/relinst.exe (platform/dos/depack.S unpacks it at start-up), its
# sizes printed against the goal. relinst_dos_program() is also how the DOS test
# programs under tests/dos are built.

set(DOS_DIR ${CMAKE_SOURCE_DIR}/platform/dos)
set(RELINST_DOS_IMAGE_GOAL 22032 CACHE STRING
  "Bytes that the image of relinst.exe must stay under; the build fails at this size")

find_program(DOS_OBJCOPY objcopy REQUIRED)

# The backend, compiled once and linked into every DOS program.
add_library(relinst_dos_backend OBJECT ${DOS_DIR}/machine.cpp ${DOS_DIR}/dos_calls.cpp
  ${DOS_DIR}/stream_moves.cpp ${DOS_DIR}/ports.cpp ${DOS_DIR}/runtime.cpp)
target_include_directories(relinst_dos_backend PRIVATE ${CMAKE_SOURCE_DIR} ${DOS_DIR})
target_compile_definitions(relinst_dos_backend PRIVATE ${DOS_STREAM_HEADERS})
target_compile_options(relinst_dos_backend PRIVATE ${DOS_FLAGS} ${DOS_SIZE_FLAGS})
# The memory routines stay out of the whole-program step: the code generator calls them
# on its own after that step has decided which routines are needed.
set_source_files_properties(${DOS_DIR}/runtime.cpp PROPERTIES COMPILE_OPTIONS -fno-lto)

# relinst_dos_program(<target> <output file> <entry routine> [sources...]
#                     [OBJECTS <object libraries...>] [SIZE_GOAL <bytes>] [STAMP])
# The entry is an extern "C" routine without arguments that never returns. The
# sources are compiled for this program alone; OBJECTS are linked as they are.
# SIZE_GOAL fails the build when the image reaches that size; STAMP has relpack
# write the payload offset and pack the image, so the program is a package with an
# empty payload.
function(relinst_dos_program target output entry)
  cmake_parse_arguments(ARG "STAMP" "SIZE_GOAL" "OBJECTS" ${ARGN})
  set(object_targets)
  if(ARG_UNPARSED_ARGUMENTS)
    add_library(${target}_objects OBJECT ${ARG_UNPARSED_ARGUMENTS})
    target_include_directories(${target}_objects PRIVATE ${CMAKE_SOURCE_DIR} ${DOS_DIR})
    target_compile_definitions(${target}_objects PRIVATE ${DOS_STREAM_HEADERS})
    target_compile_options(${target}_objects PRIVATE ${DOS_FLAGS} ${DOS_SIZE_FLAGS})
    list(APPEND object_targets ${target}_objects)
  endif()
  list(APPEND object_targets ${ARG_OBJECTS} relinst_dos_backend)
  set(objects)
  foreach(library ${object_targets})
    list(APPEND objects $<TARGET_OBJECTS:${library}>)
  endforeach()

  get_filename_component(stem ${output} NAME_WE)
  get_filename_component(outdir ${output} DIRECTORY)
  set(start_obj ${CMAKE_CURRENT_BINARY_DIR}/${target}_start.o)
  add_custom_command(OUTPUT ${start_obj}
    COMMAND ${CMAKE_CXX_COMPILER} -m32 -c -x assembler-with-cpp
      -DPROGRAM_ENTRY=${entry} ${DOS_DIR}/start.S -o ${start_obj}
    DEPENDS ${DOS_DIR}/start.S
    COMMENT "Assembling the start-up code of ${stem}")

  set(map ${outdir}/${stem}.map)
  set(elf ${outdir}/${stem}.elf)
  # The compiler drives the link: the objects hold the compiler's intermediate code, which
  # it optimises as one program before ld lays it out (ld -m elf_i386, as -m16 implies).
  set(link
    COMMAND ${CMAKE_CXX_COMPILER} ${WARNINGS} ${DOS_FLAGS} ${DOS_SIZE_FLAGS} -static -no-pie
      -Wl,--build-id=none -T ${DOS_DIR}/relinst.ld -Wl,--gc-sections
      -Wl,--no-warn-rwx-segments -Wl,-Map=${map} -o ${elf} ${start_obj} ${objects})
  if(ARG_STAMP)
    # A package stub: the image as linked stays beside it (${stem}-unpacked.exe, stamped,
    # itself a package with an empty payload, for the tests and the map), and relpack
    # packs it into the program.
    set(unpacked ${outdir}/${stem}-unpacked.exe)
    set(steps ${link}
      COMMAND ${DOS_OBJCOPY} -O binary ${elf} ${unpacked}
      COMMAND $<TARGET_FILE:relpack> stamp ${unpacked}
      COMMAND $<TARGET_FILE:relpack> stamp ${unpacked} --packed ${output}
      COMMAND ${CMAKE_COMMAND} -DIMAGE=${output} -DUNPACKED=${unpacked} -DMAP=${map}
        -DGOAL=${ARG_SIZE_GOAL} -P ${DOS_DIR}/image_size.cmake)
  else()
    set(steps ${link}
      COMMAND ${DOS_OBJCOPY} -O binary ${elf} ${output}
      COMMAND ${CMAKE_COMMAND} -DIMAGE=${output} -DMAP=${map} -DGOAL=${ARG_SIZE_GOAL}
        -P ${DOS_DIR}/image_size.cmake)
  endif()
  # The rule's output is a marker file beside the program: CMake would take a
  # dependency on "relinst.exe" for one on the host executable "relinst".
  set(marker ${outdir}/${stem}.linked)
  add_custom_command(OUTPUT ${marker} BYPRODUCTS ${output} ${unpacked} ${steps}
    COMMAND ${CMAKE_COMMAND} -E touch ${marker}
    DEPENDS ${start_obj} ${objects} ${DOS_DIR}/relinst.ld ${DOS_DIR}/image_size.cmake
    COMMAND_EXPAND_LISTS
    COMMENT "Linking the DOS program ${stem}")
  add_custom_target(${target} ALL DEPENDS ${marker})
  add_dependencies(${target} ${object_targets})
  if(ARG_STAMP)
    add_dependencies(${target} relpack)
  endif()
endfunction()

relinst_dos_program(relinst_exe ${CMAKE_BINARY_DIR}/relinst.exe InstallerSequence
  ${DOS_DIR}/critical_exit.cpp OBJECTS relinst_core_freestanding SIZE_GOAL ${RELINST_DOS_IMAGE_GOAL} STAMP)
