# The stub: tolvex-sfx.exe, a PE32 GUI executable for i386 that loads on
# Windows 95 and later; or, with the x86-64 toolchain, its twin
# tolvex-sfx64.exe, the same sources as a PE32+ GUI executable for 64-bit
# Windows. Every flag says why it is there.
enable_language(RC)
include(${CMAKE_CURRENT_LIST_DIR}/stub_codegen.cmake)

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  set(TOLVEX_STUB_NAME tolvex-sfx64)
  set(TOLVEX_STUB_ARCH_FLAGS
    -mtune=generic)                      # x86-64's baseline: SSE2 and nothing newer
  set(TOLVEX_STUB_ARCH_LINK_FLAGS
    -Wl,-e,programEntry                  # our own entry routine (no leading underscore here)
    -Wl,--subsystem,windows:5.2          # GUI; 5.2 is the lowest version the 64-bit loader takes
    -Wl,--major-os-version,5 -Wl,--minor-os-version,2
    -Wl,--disable-high-entropy-va)       # fixed image base, like the stub
else()
  set(TOLVEX_STUB_NAME tolvex-sfx)
  set(TOLVEX_STUB_ARCH_FLAGS ${TOLVEX_STUB_I386_FLAGS}) # cmake/stub_codegen.cmake
  set(TOLVEX_STUB_ARCH_LINK_FLAGS
    -Wl,-e,_programEntry                 # our own entry routine, which ends with ExitProcess
    -Wl,--subsystem,windows:4.0          # GUI, subsystem version 4.0: loads on Windows 95
    -Wl,--major-os-version,4 -Wl,--minor-os-version,0)
endif()

file(GLOB TOLVEX_STUB_PLATFORM_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/platform/stub/*.cpp
  ${CMAKE_SOURCE_DIR}/platform/stub/*.S)
if(TOLVEX_STUB_PLATFORM_SOURCES MATCHES "\\.S")
  enable_language(ASM)
endif()

file(GLOB TOLVEX_STUB_GENERATED_SOURCES ${TOLVEX_GENERATED_DIR}/*.cpp)

# The icon (group 1) is kept as a readable text grid and turned into a .ico
# here; windres then finds it through the include path.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TOLVEX_ICON ${CMAKE_BINARY_DIR}/tolvex.ico)
add_custom_command(OUTPUT ${TOLVEX_ICON}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/make_icon.py
    ${CMAKE_SOURCE_DIR}/startup/resources/icon.txt ${TOLVEX_ICON}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_icon.py ${CMAKE_SOURCE_DIR}/startup/resources/icon.txt
  COMMENT "Generating the stub's icon")
set(TOLVEX_RESOURCES ${CMAKE_SOURCE_DIR}/startup/resources/tolvex.rc)
set_source_files_properties(${TOLVEX_RESOURCES} PROPERTIES OBJECT_DEPENDS
  "${TOLVEX_ICON};${CMAKE_SOURCE_DIR}/startup/resources/tolvex.manifest")

find_program(TOLVEX_PYTHON NAMES python3 REQUIRED)

# One stub executable from the shared sources, with every flag of the stub.
function(tolvex_stub_executable name)
  add_executable(${name} WIN32
    ${TOLVEX_LOGIC_SOURCES} ${TOLVEX_STUB_PLATFORM_SOURCES}
    ${TOLVEX_STUB_GENERATED_SOURCES} ${TOLVEX_RESOURCES} ${TOLVEX_ICON})

  target_compile_options(${name} PRIVATE
    ${TOLVEX_WARNINGS}
    $<$<COMPILE_LANGUAGE:CXX>:
      ${TOLVEX_STUB_CODEGEN_FLAGS}         # -Os and the rest: cmake/stub_codegen.cmake
      -flto                                # whole-program: inlines and drops across files
      -fno-ident                           # no compiler banner in every object
      ${TOLVEX_STUB_ARCH_FLAGS}
    >)

  target_link_options(${name} PRIVATE
    -nostdlib -nostartfiles                # no C runtime DLL, no mingw start-up code
    -flto -Os
    -Wl,-T,${CMAKE_SOURCE_DIR}/cmake/stub.ld # four file sections: each costs up to 511 bytes
    ${TOLVEX_STUB_ARCH_LINK_FLAGS}
    -Wl,--file-alignment,512               # the alignment the builder keeps for the payload
    -Wl,--section-alignment,4096
    -Wl,--no-insert-timestamp              # reproducible output
    -Wl,--gc-sections                      # drop what nothing calls...
    -Wl,--undefined=_exportDirectory       # ...but keep the export directory, which nothing calls
    -Wl,--disable-dynamicbase -Wl,--disable-nxcompat -Wl,--disable-reloc-section
    -Wl,-Map,${CMAKE_BINARY_DIR}/${name}.map
    -s)                                    # no symbols in the shipped stub

  # Only the four system DLLs; SHELL32 is loaded at run time, from the system
  # folder. libgcc is static and supplies the 64-bit arithmetic helpers and
  # stack probes.
  target_link_libraries(${name} PRIVATE kernel32 user32 gdi32 advapi32 gcc)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${TOLVEX_GENERATED_DIR}
    $<$<COMPILE_LANGUAGE:RC>:${CMAKE_BINARY_DIR}>)
  target_compile_definitions(${name} PRIVATE TOLVEX_STUB=1)

  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/stub.ld)

  # Three steps after the link. The import lookup tables, which the loader
  # does without, are cut off the end of the data section (cmake/stub.ld puts
  # them there). Then two steps each save a 512-byte unit of padding: the
  # resources move into the data section, right after its contents, so that
  # the two share one last unit (cmake/stub.ld places .rsrc before .bss, so the
  # data section can grow over the addresses it leaves), and the PE headers
  # move up (the linker's 128-byte DOS part pushes the section table past 512
  # bytes) so the header area takes one unit instead of two.
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${TOLVEX_PYTHON} ${CMAKE_SOURCE_DIR}/tools/drop_lookup_tables.py $<TARGET_FILE:${name}>
    COMMAND ${TOLVEX_PYTHON} ${CMAKE_SOURCE_DIR}/tools/merge_resources.py $<TARGET_FILE:${name}>
    COMMAND ${TOLVEX_PYTHON} ${CMAKE_SOURCE_DIR}/tools/compact_headers.py $<TARGET_FILE:${name}>
    VERBATIM)
endfunction()

tolvex_stub_executable(${TOLVEX_STUB_NAME})

# A test-only variant: the same stub without its DLL-search protections (no
# restriction to the system folder, the shell library by bare name), on which
# the Wine tests show that a DLL planted beside it is loaded -- so that their
# check of the real stub can fail. Built beside the stub, never installed.
tolvex_stub_executable(${TOLVEX_STUB_NAME}-unrestricted)
target_compile_definitions(${TOLVEX_STUB_NAME}-unrestricted PRIVATE TOLVEX_NO_DLL_RESTRICTION=1)
# One after the other: both use the icon that the stub's build generates.
add_dependencies(${TOLVEX_STUB_NAME}-unrestricted ${TOLVEX_STUB_NAME})

# winspy: the test-only program that reads and drives windows from inside Wine
# for the end-to-end tests (tests/wine). An ordinary console program with the
# C runtime; it is never shipped.
add_executable(winspy ${CMAKE_SOURCE_DIR}/tools/winspy/winspy.c)
target_compile_options(winspy PRIVATE $<$<COMPILE_LANGUAGE:C>:${TOLVEX_WARNINGS} -Os>)
target_link_options(winspy PRIVATE -static-libgcc -s)
target_link_libraries(winspy PRIVATE user32 shell32 gdi32 version)

# spy_target: a dialog program on which the harness's own tests try winspy.
add_executable(spy_target WIN32 ${CMAKE_SOURCE_DIR}/tools/winspy/spy_target.c
  ${CMAKE_SOURCE_DIR}/tools/winspy/spy_target.rc)
target_compile_options(spy_target PRIVATE $<$<COMPILE_LANGUAGE:C>:${TOLVEX_WARNINGS} -Os>)
target_link_options(spy_target PRIVATE -static-libgcc -s)

# archiver_stand_in: stands in for the archiver "Run Tolvex" starts, in the
# Wine tests; records the command line it was given.
add_executable(archiver_stand_in WIN32 ${CMAKE_SOURCE_DIR}/tools/winspy/archiver_stand_in.c)
target_compile_options(archiver_stand_in PRIVATE $<$<COMPILE_LANGUAGE:C>:${TOLVEX_WARNINGS} -Os>)
target_link_options(archiver_stand_in PRIVATE -static-libgcc -s)

# installer_probe: the program that installer mode runs in the Wine tests;
# records how it was started and exits with the code it is told.
add_executable(installer_probe WIN32 ${CMAKE_SOURCE_DIR}/tools/winspy/installer_probe.c)
target_compile_options(installer_probe PRIVATE $<$<COMPILE_LANGUAGE:C>:${TOLVEX_WARNINGS} -O2>)
target_link_options(installer_probe PRIVATE -static-libgcc -s)

# marker.dll: planted beside a self-extractor by the Wine tests, under the
# names of system DLLs; leaves a file behind when it is loaded.
add_library(marker_dll SHARED ${CMAKE_SOURCE_DIR}/tools/winspy/marker_dll.c)
set_target_properties(marker_dll PROPERTIES OUTPUT_NAME marker PREFIX "")
target_compile_options(marker_dll PRIVATE $<$<COMPILE_LANGUAGE:C>:${TOLVEX_WARNINGS} -Os>)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(entry _DllMain@12)
else()
  set(entry DllMain)
endif()
target_link_options(marker_dll PRIVATE -s -nostdlib -nostartfiles -Wl,-e,${entry})
target_link_libraries(marker_dll PRIVATE kernel32)
