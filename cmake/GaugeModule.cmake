# add_gauge_module(NAME SOURCES ... ART painter.cpp PRODUCT "product name")
#
# One gauge, two builds. win32: NAME.gau, a 32-bit DLL with no imports and no runtime library, exporting only
# Linkage and ImportTable, its bitmaps and version in its resources. native: NAME.so for the tests, with the same
# records and routines and its bitmaps reachable through GaugeResources.
# The resource script is written by the build (frame/module_resources.rc.in): the version resource names the maker,
# the part of NAME before its first underscore ("Corvale Gauge"), and the PRODUCT; its version is the project's.
# The bitmaps are painted at build time by the gauge's own painter, NAME_paint: art/gaugepaint.cpp with the gauge's
# ART source. The native build makes the painters itself; the win32 build makes them in a native build of its own
# (build/win32/painter, gauge_painters_build below), rebuilt before the bitmaps at every build, so that an edit to
# a painter, a geometry header or the drawing code reaches the .gau with one build command.
set(GAUGE_FRAME_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../frame/gauge_frame.cpp)
set(GAUGE_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)
# Sections laid out for size: no symbol table (-s), no empty import section, constants with the records.
set(GAUGE_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gau_module.ld)

set(GAUGE_PAINT_MAIN ${CMAKE_CURRENT_LIST_DIR}/../art/gaugepaint.cpp)
set(GAUGE_RESOURCE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/../frame/module_resources.rc.in)
if(GAUGE_BUILD STREQUAL "native")
  if(NOT GAUGE_PAINTER_ONLY)
    enable_language(ASM)
  endif()
  set(GAUGE_PAINTER_DIR ${CMAKE_BINARY_DIR}/painters)
else()
  enable_language(RC)
  set(GAUGE_PAINTER_BUILD ${CMAKE_BINARY_DIR}/painter)
  set(GAUGE_PAINTER_DIR ${GAUGE_PAINTER_BUILD}/painters)
endif()

set(GAUGE_MODULE_FLAGS -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-threadsafe-statics
    # ModuleInit and ModuleDeinit are two routines even though their bodies are alike.
    -fno-ipa-icf
    # No compiler version string in the module's data.
    -fno-ident
    # Records are written with designated initialisers that leave out the fields that are zero; GCC 12 would
    # still ask for every one of them.
    -Wno-missing-field-initializers)

# Every 32-bit module here, the deliverables and the tests' fixtures alike (tests/data), is a DLL without a runtime
# library, entered at LibraryMain, relocatable, without a time stamp, at the simulator's usual base.
set(GAUGE_DLL_COMPILE_OPTIONS "$<$<COMPILE_LANGUAGE:CXX>:${GAUGE_MODULE_FLAGS};-ffreestanding;-Wall;-Wextra;-Werror>")
set(GAUGE_DLL_LINK_OPTIONS -nostdlib -nostartfiles -Wl,--entry,_LibraryMain@12 -Wl,--no-insert-timestamp
    -Wl,--enable-reloc-section -Wl,--disable-auto-import -Wl,--image-base,0x10000000)

# A module definition file exporting the records the simulator looks for, in an export directory named after the
# module's file; added to the target's sources.
function(gauge_module_exports target file_name)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  file(GENERATE OUTPUT ${def} CONTENT "LIBRARY \"${file_name}\"\nEXPORTS\n  Linkage DATA\n  ImportTable DATA\n")
  target_sources(${target} PRIVATE ${def})
endfunction()

# The module's resource script, written at configure time (again whenever the template or the gauge's CMakeLists.txt
# changes).
function(gauge_resource_script name product script)
  set(GAUGE_MODULE ${name})
  string(REGEX REPLACE "_.*" "" maker ${name})
  set(GAUGE_FILE_DESCRIPTION "${maker} Gauge")
  set(GAUGE_PRODUCT_NAME "${product}")
  set(GAUGE_VERSION_WORDS "${PROJECT_VERSION_MAJOR}, ${PROJECT_VERSION_MINOR}, ${PROJECT_VERSION_PATCH}, 0")
  configure_file(${GAUGE_RESOURCE_TEMPLATE} ${script} @ONLY)
endfunction()

function(add_gauge_module name)
  cmake_parse_arguments(G "" "ART;PRODUCT" "SOURCES" ${ARGN})
  if(NOT G_PRODUCT)
    message(FATAL_ERROR "add_gauge_module(${name}): no PRODUCT, the product name its version resource carries")
  endif()
  set(art_dir ${CMAKE_CURRENT_BINARY_DIR}/art)

  set(painter ${GAUGE_PAINTER_DIR}/${name}_paint)
  if(GAUGE_BUILD STREQUAL "native")
    set(painter ${name}_paint)
    add_executable(${name}_paint ${GAUGE_PAINT_MAIN} ${CMAKE_CURRENT_SOURCE_DIR}/${G_ART})
    # The painter reads the gauge's geometry header, written like its records. A build tool compiled for a quick
    # edit-to-picture loop: cairo does the heavy drawing, the painter's own code needs no more than -O1, nor
    # debugging information.
    target_compile_options(${name}_paint PRIVATE -Wno-missing-field-initializers -O1 -g0)
    target_link_libraries(${name}_paint PRIVATE gauges_shared_art gaugeart)
    set_target_properties(${name}_paint PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${GAUGE_PAINTER_DIR})
    set_property(GLOBAL APPEND PROPERTY GAUGE_MODULES ${name})
    if(GAUGE_PAINTER_ONLY)
      return()
    endif()
  endif()
  # The painter writes the bitmaps and the two lists of them (bitmaps.rc, bitmaps.S), each only when its bytes
  # change; the stamp says it ran. So a module is built again exactly when one of its pictures changed.
  set(stamp ${art_dir}/painted.stamp)
  add_custom_command(OUTPUT ${stamp}
    BYPRODUCTS ${art_dir}/bitmaps.rc ${art_dir}/bitmaps.S
    COMMAND ${painter} ${name} ${art_dir}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${painter}
    COMMENT "Painting the bitmaps of ${name}")
  add_custom_target(${name}_art DEPENDS ${stamp})

  if(GAUGE_BUILD STREQUAL "native")
    add_library(${name} MODULE ${G_SOURCES} ${GAUGE_FRAME_SOURCE} ${art_dir}/bitmaps.S)
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${GAUGE_MODULE_FLAGS}>)
    set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
      LIBRARY_OUTPUT_DIRECTORY ${GAUGE_MODULE_DIR})
  else()
    add_dependencies(${name}_art gauge_painters)
    set(resources ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
    gauge_resource_script(${name} "${G_PRODUCT}" ${resources})
    # The script includes bitmaps.rc, which windres does not report as a dependency.
    set_source_files_properties(${resources} PROPERTIES OBJECT_DEPENDS ${art_dir}/bitmaps.rc)
    add_library(${name} SHARED ${G_SOURCES} ${GAUGE_FRAME_SOURCE} ${resources})
    gauge_module_exports(${name} ${name}.gau)
    target_compile_options(${name} PRIVATE ${GAUGE_DLL_COMPILE_OPTIONS})
    target_include_directories(${name} PRIVATE ${art_dir})
    target_link_options(${name} PRIVATE ${GAUGE_DLL_LINK_OPTIONS} -Wl,--exclude-all-symbols -s
      -Wl,-T,${GAUGE_LINKER_SCRIPT})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${GAUGE_LINKER_SCRIPT})
    target_link_libraries(${name} PRIVATE gcc)
    set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".gau" RUNTIME_OUTPUT_DIRECTORY ${GAUGE_MODULE_DIR})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  add_dependencies(${name} ${name}_art)
  if(GAUGE_BUILD STREQUAL "win32")
    set_property(GLOBAL APPEND PROPERTY GAUGE_MODULES ${name})
  endif()
endfunction()

# win32: the painters of every gauge added so far and the fixtures' bitmap writer, built in a native build of the
# same sources with GAUGE_PAINTER_ONLY. Its build runs at every build (a no-op when nothing changed); the painters
# are its byproducts, so the bitmaps are painted again exactly when a painter was relinked.
function(gauge_painters_build)
  include(ExternalProject)
  get_property(modules GLOBAL PROPERTY GAUGE_MODULES)
  set(painters ${GAUGE_PAINTER_DIR}/fixturebitmaps)
  foreach(name IN LISTS modules)
    list(APPEND painters ${GAUGE_PAINTER_DIR}/${name}_paint)
  endforeach()
  set(launchers "")
  foreach(lang C CXX)
    if(CMAKE_${lang}_COMPILER_LAUNCHER)
      list(APPEND launchers -DCMAKE_${lang}_COMPILER_LAUNCHER=${CMAKE_${lang}_COMPILER_LAUNCHER})
    endif()
  endforeach()
  ExternalProject_Add(gauge_painters
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${GAUGE_PAINTER_BUILD}
    CMAKE_ARGS -DGAUGE_PAINTER_ONLY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo ${launchers}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${painters}
    INSTALL_COMMAND "")
endfunction()
