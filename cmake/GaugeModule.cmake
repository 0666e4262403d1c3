# add_gauge_module(NAME SOURCES ... RESOURCES script.rc ART painter.cpp BITMAPS id...)
#
# One gauge, two builds. win32: NAME.gau, a 32-bit DLL with no imports and no runtime library, exporting only
# Linkage and ImportTable, its bitmaps and version in the resource script. native: NAME.so for the tests, with the
# same records and routines and its bitmaps reachable through GaugeResources.
# The bitmaps are painted at build time by gaugepaint from the gauge's ART source.
set(GAUGE_FRAME_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../frame/gauge_frame.cpp)
set(GAUGE_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)
# Sections laid out for size: no symbol table (-s), no empty import section, constants with the records.
set(GAUGE_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gau_module.ld)

if(GAUGE_BUILD STREQUAL "native")
  enable_language(ASM)
else()
  enable_language(RC)
  set(GAUGE_PAINTER "" CACHE FILEPATH "gaugepaint from the native build")
  if(NOT EXISTS "${GAUGE_PAINTER}")
    message(FATAL_ERROR "The bitmaps are painted by the native build's gaugepaint: build the native preset first "
                        "(GAUGE_PAINTER=${GAUGE_PAINTER})")
  endif()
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

function(add_gauge_module name)
  cmake_parse_arguments(G "" "RESOURCES;ART" "SOURCES;BITMAPS" ${ARGN})
  set(art_dir ${CMAKE_CURRENT_BINARY_DIR}/art)
  set(bitmaps "")
  foreach(id IN LISTS G_BITMAPS)
    list(APPEND bitmaps ${art_dir}/${id}.bmp)
  endforeach()

  if(GAUGE_BUILD STREQUAL "native")
    target_sources(gaugepaint PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${G_ART})
    # The painter reads the gauge's geometry header, written like its records.
    target_compile_options(gaugepaint PRIVATE -Wno-missing-field-initializers)
    set(painter $<TARGET_FILE:gaugepaint>)
  else()
    set(painter ${GAUGE_PAINTER})
  endif()
  add_custom_command(OUTPUT ${bitmaps}
    COMMAND ${painter} ${name} ${art_dir}
    DEPENDS ${painter} ${CMAKE_CURRENT_SOURCE_DIR}/${G_ART}
    COMMENT "Painting the bitmaps of ${name}")
  add_custom_target(${name}_art DEPENDS ${bitmaps})

  if(GAUGE_BUILD STREQUAL "native")
    set(asm ${CMAKE_CURRENT_BINARY_DIR}/${name}_resources.S)
    set(body "\t.section .rodata\n")
    set(table "\t.section .data.rel.ro,\"aw\"\n\t.balign 8\n\t.globl GaugeResources\n\t.type GaugeResources, @object\nGaugeResources:\n")
    foreach(id IN LISTS G_BITMAPS)
      string(APPEND body "\t.balign 4\nbitmap_${id}:\n\t.incbin \"${art_dir}/${id}.bmp\"\nbitmap_${id}_end:\n")
      string(APPEND table "\t.long ${id}, 0\n\t.quad bitmap_${id}, bitmap_${id}_end\n")
    endforeach()
    string(APPEND table "\t.long 0, 0\n\t.quad 0, 0\n\t.section .note.GNU-stack,\"\",@progbits\n")
    file(GENERATE OUTPUT ${asm} CONTENT "${body}${table}")
    set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS "${bitmaps}")
    add_library(${name} MODULE ${G_SOURCES} ${GAUGE_FRAME_SOURCE} ${asm})
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${GAUGE_MODULE_FLAGS}>)
    set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
      LIBRARY_OUTPUT_DIRECTORY ${GAUGE_MODULE_DIR})
  else()
    set_source_files_properties(${G_RESOURCES} PROPERTIES OBJECT_DEPENDS "${bitmaps}")
    add_library(${name} SHARED ${G_SOURCES} ${GAUGE_FRAME_SOURCE} ${G_RESOURCES})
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
  set_property(GLOBAL APPEND PROPERTY GAUGE_MODULES ${name})
endfunction()
