# Checks that every folder of the instrument's libraries includes only
# headers of its own layer and those below it:
#   engine                      nothing of the instrument
#   modules                     engine
#   synth                       modules, engine
#   vst, resources              nothing of the instrument
#   gui                         vst (the editor base), resources (the
#                               pictures), and engine/Lock.h alone (the lock
#                               whose platform code lives in that header)
#   editor                      gui, vst, resources, synth, modules, engine
#   host                        all of the above, but the files of the
#                               format-neutral instrument (listed below)
#                               only synth, modules, engine and each other:
#                               no plug-in format, editor or window system
# Run as cmake -DSOURCE_DIR=<repository> -P CheckIncludes.cmake; lists every
# include that points the wrong way and fails when there is one.
cmake_minimum_required(VERSION 3.20)
set(allowed_engine engine)
set(allowed_modules modules engine)
set(allowed_synth synth modules engine)
set(allowed_vst vst)
set(allowed_resources resources)
set(allowed_gui gui vst resources)
set(allowed_editor editor gui vst resources synth modules engine)
set(allowed_host host editor gui vst resources synth modules engine)
# Single headers a folder may use beyond its layers.
set(headers_gui engine/Lock.h)
# The files of host/ that make the format-neutral instrument.
set(instrument_files BlockEvents.h BlockEvents.cpp DenormalGuard.h FactoryBank.h KavoInstrument.h
    KavoInstrument.cpp VSTOutput.h VSTOutput.cpp)
set(allowed_instrument synth modules engine)

set(wrong 0)
foreach(folder engine modules synth vst resources gui editor host)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+/[^\"]+\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
      string(REGEX REPLACE "/.*$" "" layer "${header}")
      file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
      get_filename_component(file ${source} NAME)
      if(folder STREQUAL "host" AND file IN_LIST instrument_files)
        get_filename_component(included ${header} NAME)
        if(layer IN_LIST allowed_instrument OR (layer STREQUAL "host" AND included IN_LIST instrument_files))
          continue()
        endif()
        message("${name}: includes ${header}, which the format-neutral instrument may not use")
        math(EXPR wrong "${wrong} + 1")
        continue()
      endif()
      if(layer IN_LIST allowed_${folder} OR header IN_LIST headers_${folder})
        continue()
      endif()
      message("${name}: includes ${header}, which ${folder}/ may not use")
      math(EXPR wrong "${wrong} + 1")
    endforeach()
  endforeach()
endforeach()
if(wrong GREATER 0)
  message(FATAL_ERROR "includes that point outward: ${wrong}")
endif()
message("every include of the instrument's libraries points inward")
