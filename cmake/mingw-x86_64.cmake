# Cross-build for 64-bit Windows hosts with Debian's mingw-w64 compilers.
# The win32 thread model is used so that no winpthread DLL is needed beside
# the plug-in; the runtime is linked statically by the plug-in target.
set(KAVO_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
