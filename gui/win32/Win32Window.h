// The Win32 back end of the editor toolkit: the editor's child window inside
// the host's window. Its own window procedure paints the frame's pixel
// buffer on WM_PAINT and hands the mouse to the frame, with the mouse
// captured from a press to its release, so the window works whether or not
// the host calls effEditIdle; idle only presents what the frame redrew.
#pragma once

namespace kavo {

// The module (HINSTANCE) that the window class is registered for and whose
// BITMAP resources hold the pictures: the plug-in DLL, handed over by its
// load hook. Null until then; a program that links the editor library
// itself uses the module holding this code for the class and the program's
// own resources for the pictures.
void setEditorModuleHandle(void* module);
void* editorModuleHandle();

// For the DLL's load hook when the library is unloaded (FreeLibrary, not
// process exit): every editor window still open is detached from our code
// and destroyed (posted to its own thread when that is another), and the
// window class is unregistered, so that no window calls into freed code.
void releaseEditorWindowsOnUnload();

}  // namespace kavo
