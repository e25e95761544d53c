# The DOS build: the installer core and this backend compiled for real mode with the
# host g++ (-m16), linked by ld with relinst.ld into a flat MZ image (build/relinst.exe),
# its size printed, and its payload offset stamped by relpack. relinst_dos_program() is
# also how the DOS test programs under tests/dos are built.

set(DOS_DIR ${CMAKE_SOURCE_DIR}/platform/dos)
set(DOS_BACKEND_SOURCES ${DOS_DIR}/machine.cpp ${DOS_DIR}/dos_calls.cpp ${DOS_DIR}/stream_moves.cpp
  ${DOS_DIR}/ports.cpp ${DOS_DIR}/runtime.cpp)
# Size first: one section per function and datum so that --gc-sections drops what is
# never called; -Oz over -Os (about 200 bytes); register arguments and a 4-byte stack
# alignment save many operand-size prefixes.
set(DOS_SIZE_FLAGS -ffunction-sections -fdata-sections -Oz -mregparm=3
  -mpreferred-stack-boundary=2 -fomit-frame-pointer -fno-ident -fno-unwind-tables)

find_program(DOS_LD ld REQUIRED)
find_program(DOS_OBJCOPY objcopy REQUIRED)

# relinst_dos_program(<target> <output file> <entry routine> <sources...>)
function(relinst_dos_program target output entry)
  add_library(${target}_objects OBJECT ${ARGN} ${DOS_BACKEND_SOURCES})
  target_include_directories(${target}_objects PRIVATE
    ${CMAKE_SOURCE_DIR} ${DOS_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${target}_objects PRIVATE ${DOS_FLAGS} ${DOS_SIZE_FLAGS})

  get_filename_component(stem ${output} NAME_WE)
  get_filename_component(outdir ${output} DIRECTORY)
  set(start_obj ${CMAKE_CURRENT_BINARY_DIR}/${target}_start.o)
  # The entry is a C++ routine without arguments: "void <entry>()", by its linker name.
  string(LENGTH ${entry} entry_length)
  set(entry_symbol _Z${entry_length}${entry}v)
  add_custom_command(OUTPUT ${start_obj}
    COMMAND ${CMAKE_CXX_COMPILER} -m32 -c -x assembler-with-cpp
      -DPROGRAM_ENTRY=${entry_symbol} ${DOS_DIR}/start.S -o ${start_obj}
    DEPENDS ${DOS_DIR}/start.S
    COMMENT "Assembling the start-up code of ${stem}")

  set(map ${outdir}/${stem}.map)
  set(elf ${outdir}/${stem}.elf)
  set(steps
    COMMAND ${DOS_LD} -m elf_i386 -T ${DOS_DIR}/relinst.ld --gc-sections --no-warn-rwx-segments -Map=${map}
      -o ${elf} ${start_obj} $<TARGET_OBJECTS:${target}_objects>
    COMMAND ${DOS_OBJCOPY} -O binary ${elf} ${output}
    COMMAND ${CMAKE_COMMAND} -DIMAGE=${output} -DMAP=${map} -DGOAL=$<STREQUAL:${target},relinst_exe>
      -P ${DOS_DIR}/image_size.cmake)
  if(target STREQUAL "relinst_exe" AND TARGET relpack)
    list(APPEND steps COMMAND $<TARGET_FILE:relpack> stamp ${output})
  endif()
  # The rule's output is a marker file beside the program: CMake would take a
  # dependency on "relinst.exe" for one on the host executable "relinst".
  set(marker ${outdir}/${stem}.linked)
  add_custom_command(OUTPUT ${marker} BYPRODUCTS ${output} ${steps}
    COMMAND ${CMAKE_COMMAND} -E touch ${marker}
    DEPENDS ${start_obj} $<TARGET_OBJECTS:${target}_objects> ${DOS_DIR}/relinst.ld
      ${DOS_DIR}/image_size.cmake
    COMMAND_EXPAND_LISTS
    COMMENT "Linking the DOS program ${stem}")
  add_custom_target(${target} ALL DEPENDS ${marker})
  add_dependencies(${target} ${target}_objects)
  if(target STREQUAL "relinst_exe" AND TARGET relpack)
    add_dependencies(${target} relpack)
  endif()
endfunction()

# The stub links once the core defines the program's entry.
set(DOS_HAVE_SEQUENCE FALSE)
foreach(source ${CORE_SOURCES})
  file(STRINGS ${source} hit REGEX "void InstallerSequence\\(\\)[^;]*$")
  if(hit)
    set(DOS_HAVE_SEQUENCE TRUE)
  endif()
endforeach()

if(DOS_HAVE_SEQUENCE)
  relinst_dos_program(relinst_exe ${CMAKE_BINARY_DIR}/relinst.exe InstallerSequence
    ${CORE_SOURCES})
else()
  message(STATUS "relinst.exe not built: no InstallerSequence in the core yet")
endif()
