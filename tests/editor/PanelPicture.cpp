// Writes the editor's panel, as it opens with program 0, to a PNG file:
//     kavo60-panel-picture docs/panel.png
// The picture is drawn without a window, exactly as the window shows it.
#include <cstdio>
#include <string>

#include "editor/KavoEditor.h"
#include "gui/PngFile.h"
#include "host/KavoSynth.h"

namespace {

intptr_t KAVO_VSTCALL host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s picture.png\n", argv[0]);
        return 2;
    }
    kavo::KavoSynth synth(host);
    auto* editor = dynamic_cast<kavo::KavoEditor*>(synth.getEditor());
    int parent = 0;
    if (editor == nullptr) {
        std::fprintf(stderr, "the plug-in has no editor\n");
        return 1;
    }
    editor->setWindowFactory(nullptr);  // draw only
    if (!editor->open(&parent)) {
        std::fprintf(stderr, "the editor did not open\n");
        return 1;
    }
    editor->idle();
    std::string error;
    if (!kavo::savePng(editor->getFrame()->picture(), argv[1], &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    editor->close();
    return 0;
}
