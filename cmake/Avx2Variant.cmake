# The instrument compiled a second time for x86-64 processors with AVX2 and
# FMA, carried in the plug-in library beside the baseline build; the entry
# point picks one when the host makes an instance (host/PluginMain.cpp).
#
# The second build renames the instrument's two namespaces with the
# preprocessor (kavo becomes kavo_avx2, vst becomes vst_avx2), so the two
# builds share no symbol of their own. What they still share by name are
# the inline functions and template instances of the standard library that
# both emit (std::vector<double> and the like): the linker keeps the first
# copy it meets, so the plug-in links the baseline libraries before the
# variant ones, and the test "baseline_code_has_no_avx" checks the built
# library for AVX instructions outside the renamed namespaces.

# The flags of the variant's objects. GCC contracts a * b + c into one fused
# instruction only when asked: the project builds in strict ISO mode, which
# turns contraction off. 128-bit vectors only: the code works on one or two
# doubles at a time, and a 256-bit store the compiler makes of four
# neighbouring fields costs the shuffles that fill the register, a
# vzeroupper and, where a 256-bit register may spill, a realigned stack
# frame (about eight instructions on every call of the voice's chain).
set(KAVO_AVX2_FLAGS -mavx2 -mfma -ffp-contract=fast -mprefer-vector-width=128)
if(WIN32)
  # GCC does not align the stack to 32 bytes on Win64, so spilled AVX
  # registers may sit at 16-byte addresses: the assembler writes the
  # unaligned moves, which cost nothing on aligned data.
  list(APPEND KAVO_AVX2_FLAGS -Wa,-muse-unaligned-vector-move)
endif()
set(KAVO_AVX2_DEFINITIONS kavo=kavo_avx2 vst=vst_avx2)

# Sources of the variant compiled with the rename but without the AVX flags:
# their static initialisers (which the loader runs on every processor, before
# the entry point can choose) would otherwise hold AVX instructions. The test
# "baseline_code_has_no_avx" fails when another source needs to be here.
set(KAVO_AVX2_PLAIN_SOURCES ${PROJECT_SOURCE_DIR}/engine/Log.cpp)

# The libraries of the instrument that the variant is made of; a library
# they link that is in this list links its variant instead.
set(KAVO_AVX2_LIBRARIES kavo60_dsp kavo60_vst kavo60_editor kavo60_instrument kavo60_shell)

# Replaces each of the instrument's libraries (and object libraries such as
# the pictures) in a list of sources or link items by its variant, cloning
# the object libraries on the way.
function(_kavo_avx2_map_items out)
  set(mapped)
  foreach(item ${ARGN})
    if(item MATCHES "^\\$<TARGET_OBJECTS:([A-Za-z0-9_]+)>$")
      _kavo_avx2_clone(${CMAKE_MATCH_1} OBJECT)
      list(APPEND mapped "$<TARGET_OBJECTS:${CMAKE_MATCH_1}_avx2>")
    elseif(item IN_LIST KAVO_AVX2_LIBRARIES)
      list(APPEND mapped ${item}_avx2)
    else()
      list(APPEND mapped ${item})
    endif()
  endforeach()
  set(${out} ${mapped} PARENT_SCOPE)
endfunction()

# Makes <library>_avx2 of the given kind (STATIC or OBJECT) from the
# sources, include folders, definitions, options and links of <library>.
function(_kavo_avx2_clone library kind)
  if(TARGET ${library}_avx2)
    return()
  endif()
  get_target_property(source_dir ${library} SOURCE_DIR)
  get_target_property(sources ${library} SOURCES)
  set(absolute)
  foreach(source ${sources})
    if(NOT source MATCHES "^\\$<" AND NOT IS_ABSOLUTE ${source})
      set(source ${source_dir}/${source})
    endif()
    list(APPEND absolute ${source})
  endforeach()
  _kavo_avx2_map_items(absolute ${absolute})
  set(plain)
  foreach(source ${KAVO_AVX2_PLAIN_SOURCES})
    if(source IN_LIST absolute)
      list(REMOVE_ITEM absolute ${source})
      list(APPEND plain ${source})
    endif()
  endforeach()
  add_library(${library}_avx2 ${kind} ${absolute})
  set(targets ${library}_avx2)
  if(plain)
    add_library(${library}_avx2_plain OBJECT ${plain})
    target_compile_definitions(${library}_avx2_plain PRIVATE ${KAVO_AVX2_DEFINITIONS})
    target_sources(${library}_avx2 PRIVATE $<TARGET_OBJECTS:${library}_avx2_plain>)
    list(APPEND targets ${library}_avx2_plain)
  endif()
  foreach(target ${targets})
    foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS INTERFACE_INCLUDE_DIRECTORIES
                     INTERFACE_COMPILE_DEFINITIONS)
      get_target_property(value ${library} ${property})
      if(value)
        set_property(TARGET ${target} APPEND PROPERTY ${property} ${value})
      endif()
    endforeach()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(value ${library} ${property})
      if(value)
        _kavo_avx2_map_items(value ${value})
        set_property(TARGET ${target} PROPERTY ${property} ${value})
      endif()
    endforeach()
  endforeach()
  # Generated sources (the factory bank, the pictures) come from rules of
  # the original's folder: wait for them as the original does.
  get_target_property(depends ${library} MANUALLY_ADDED_DEPENDENCIES)
  if(depends)
    add_dependencies(${library}_avx2 ${depends})
  endif()
  if(kind STREQUAL "OBJECT")
    add_dependencies(${library}_avx2 ${library})
  endif()
  target_compile_options(${library}_avx2 PRIVATE ${KAVO_AVX2_FLAGS})
  target_compile_definitions(${library}_avx2 PRIVATE ${KAVO_AVX2_DEFINITIONS})
endfunction()

# Makes the variant of every library in KAVO_AVX2_LIBRARIES; the plug-in
# links kavo60_shell_avx2 after the baseline libraries.
function(kavo_add_avx2_variant)
  foreach(library ${KAVO_AVX2_LIBRARIES})
    _kavo_avx2_clone(${library} STATIC)
  endforeach()
endfunction()
