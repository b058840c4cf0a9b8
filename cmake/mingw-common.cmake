# Shared part of the mingw-w64 toolchain files; KAVO_MINGW_TRIPLE names the
# target (i686-w64-mingw32 or x86_64-w64-mingw32).
set(CMAKE_SYSTEM_NAME Windows)
if(KAVO_MINGW_TRIPLE MATCHES "^x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
  set(CMAKE_SYSTEM_PROCESSOR X86)
endif()

# Prefer the win32 thread model: the posix one links against winpthread.
foreach(lang C CXX)
  if(lang STREQUAL "C")
    set(tool gcc)
  else()
    set(tool g++)
  endif()
  find_program(KAVO_MINGW_${lang} NAMES ${KAVO_MINGW_TRIPLE}-${tool}-win32 ${KAVO_MINGW_TRIPLE}-${tool} REQUIRED)
  set(CMAKE_${lang}_COMPILER ${KAVO_MINGW_${lang}})
endforeach()
find_program(CMAKE_RC_COMPILER NAMES ${KAVO_MINGW_TRIPLE}-windres REQUIRED)

# The target's headers and libraries sit beside the compiler's bin folder.
get_filename_component(KAVO_MINGW_BIN ${KAVO_MINGW_CXX} DIRECTORY)
get_filename_component(KAVO_MINGW_ROOT ${KAVO_MINGW_BIN}/../${KAVO_MINGW_TRIPLE} ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH ${KAVO_MINGW_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
