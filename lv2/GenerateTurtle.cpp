// Writes the LV2 bundle's description from the instrument itself: the
// ports from the parameter table and the port layout, each default from a
// freshly built instrument (program 0 loaded), and the 128 presets from the
// factory bank. Run by the build:
//
//     kavo60-lv2-turtle <bundle folder> <binary file name>
//
// writes manifest.ttl, Kavo60.ttl and presets.ttl into the folder.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/FactoryBank.h"
#include "host/KavoInstrument.h"
#include "lv2/Lv2Ports.h"

namespace {

using namespace kavo;
using namespace kavo::lv2;

// Each of the three files starts with this block, because a Turtle prefix holds only within the
// file that declares it. Any new prefix used below must be added here or the file no longer
// parses.
const char* const kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// A Turtle string literal.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A decimal literal that reads back as the same float: the fewest
// decimals that do, and always a point, so that hosts see a float and not
// an integer.
std::string number(float value) {
    char text[64];
    // Tries one decimal first and stops at the first text that reads back equal: 1 gives 1.0 at
    // once, while 0.125 fails with one and two decimals and ends as 0.125. The buffer holds even
    // the largest float, 39 digits before the point, with 12 decimals.
    for (int decimals = 1; decimals <= 12; ++decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}

// Program 7 becomes the prefix followed by 007. The manifest and the presets file both build the
// name here, which is what ties a preset's listing to its values.
std::string presetUri(int program) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", program);
    return std::string("<") + kPresetPrefix + text + ">";
}

std::string pluginUri() {
    return std::string("<") + kPluginUri + ">";
}

void controlPortTurtle(std::ostream& out, int index, float defaultValue) {
    // The index serves as table row and as port number alike, since the plug-in stores the port it
    // is connected to under the same number. The symbol is the parameter's table name, and the
    // presets refer to ports by it.
    const ParameterInfo& p = parameterTable[index];
    const ControlPort port = controlPort(index);
    out << "[\n        a lv2:InputPort, lv2:ControlPort ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << quoted(p.name) << " ;\n"
        << "        lv2:name " << quoted(p.displayName) << " ;\n"
        << "        lv2:default " << number(defaultValue) << " ;\n"
        << "        lv2:minimum " << number(port.minimum) << " ;\n"
        << "        lv2:maximum " << number(port.maximum);
    if (port.style == PortStyle::Toggle) out << " ;\n        lv2:portProperty lv2:toggled, lv2:integer";
    if (port.style == PortStyle::Enumeration) {
        // Each scale point pairs a label with a port value. The first follows the keyword directly
        // and later ones follow a comma, so the list has no trailing separator.
        out << " ;\n        lv2:portProperty lv2:enumeration, lv2:integer ;\n        lv2:scalePoint";
        for (int k = 0; k < port.pointCount; ++k)
            out << (k == 0 ? " " : " ,\n            ") << "[ rdfs:label " << quoted(port.points[k].label)
                << " ; rdf:value " << number(port.points[k].value) << " ]";
    }
    out << "\n    ]";
}

std::string pluginTurtle() {
    // A new instrument with program 0 loaded: what the ports start at.
    KavoInstrument instrument;
    // Must come before the port values are read below. The plug-in's constructor selects the same
    // program, so the defaults written here match what a new instance holds.
    instrument.selectProgram(0);
    std::ostringstream out;
    out << kPrefixes;
    out << pluginUri() << "\n"
        << "        a lv2:Plugin, lv2:InstrumentPlugin, doap:Project ;\n"
        << "        doap:name \"Kavo 60\" ;\n"
        << "        doap:maintainer [ foaf:name \"Velmora\" ] ;\n"
        << "        lv2:minorVersion 0 ;\n    lv2:microVersion 0 ;\n"
        << "        lv2:requiredFeature urid:map ;\n"
        << "        lv2:optionalFeature lv2:hardRTCapable, log:log ;\n"
        << "        lv2:extensionData state:interface ;\n"
        << "        ui:ui <" << kUiUri << "> ;\n"
        << "        lv2:port ";
    for (int i = 0; i < kParameterCount; ++i) {
        const float value = static_cast<float>(portToModule(i, instrument.control()->getOutputAt(i)->value));
        controlPortTurtle(out, i, value);
        // Written even after the last control port, because the event port always follows it.
        out << " , ";
    }
    // The four remaining ports take their numbers from the shared constants that the plug-in's
    // connect function tests. The notify port asks for at least 8192 bytes; changes that do not
    // fit in one run's buffer wait for the next.
    out << "[\n        a lv2:InputPort, atom:AtomPort ;\n"
        << "        atom:bufferType atom:Sequence ;\n"
        << "        atom:supports midi:MidiEvent, patch:Message ;\n"
        << "        lv2:designation lv2:control ;\n"
        << "        lv2:index " << kEventsInPort << " ;\n"
        << "        lv2:symbol \"events_in\" ;\n        lv2:name \"MIDI In\"\n    ] , "
        << "[\n        a lv2:OutputPort, atom:AtomPort ;\n"
        << "        atom:bufferType atom:Sequence ;\n"
        << "        atom:supports patch:Message ;\n"
        << "        lv2:designation lv2:control ;\n"
        << "        rsz:minimumSize 8192 ;\n"
        << "        lv2:index " << kNotifyPort << " ;\n"
        << "        lv2:symbol \"notify\" ;\n        lv2:name \"Notify\"\n    ] , "
        << "[\n        a lv2:OutputPort, lv2:AudioPort ;\n"
        << "        lv2:index " << kLeftOutPort << " ;\n"
        << "        lv2:symbol \"out_left\" ;\n        lv2:name \"Left\"\n    ] , "
        << "[\n        a lv2:OutputPort, lv2:AudioPort ;\n"
        << "        lv2:index " << kRightOutPort << " ;\n"
        << "        lv2:symbol \"out_right\" ;\n        lv2:name \"Right\"\n    ] .\n\n";

    // The panel is described as a resource of its own. Its port notification names the notify port
    // by symbol, so that text must stay equal to the symbol given to the port above.
    out << "<" << kUiUri << ">\n"
        << "    a ui:X11UI ;\n"
        << "    lv2:requiredFeature urid:map, ui:parent, ui:idleInterface ;\n"
        << "    lv2:optionalFeature ui:resize, ui:touch ;\n"
        << "    lv2:extensionData ui:idleInterface ;\n"
        << "    ui:portNotification [\n"
        << "        ui:plugin " << pluginUri() << " ;\n"
        << "        lv2:symbol \"notify\" ;\n"
        << "        ui:notifyType atom:Blank\n    ] .\n";
    return out.str();
}

// The manifest is what a host reads first, so it holds just enough to list the plug-in, the panel
// and the presets, and points to the other files for the rest. The plug-in and the panel name the
// same binary.
std::string manifestTurtle(const std::string& binary) {
    std::ostringstream out;
    out << kPrefixes;
    out << pluginUri() << "\n    a lv2:Plugin ;\n    lv2:binary <" << binary << "> ;\n"
        << "    rdfs:seeAlso <Kavo60.ttl> .\n\n";
    out << "<" << kUiUri << ">\n    a ui:X11UI ;\n    lv2:binary <" << binary << "> ;\n"
        << "    rdfs:seeAlso <Kavo60.ttl> .\n";
    for (int n = 0; n < kProgramCount; ++n)
        out << "\n"
            << presetUri(n) << "\n    a pset:Preset ;\n    lv2:appliesTo " << pluginUri() << " ;\n"
            << "    rdfs:label " << quoted(factoryBank[n].name) << " ;\n    rdfs:seeAlso <presets.ttl> .\n";
    return out.str();
}

std::string presetsTurtle() {
    std::ostringstream out;
    out << kPrefixes;
    for (int n = 0; n < kProgramCount; ++n) {
        const ProgramRecord& record = factoryBank[n];
        out << presetUri(n) << "\n    a pset:Preset ;\n    lv2:appliesTo " << pluginUri() << " ;\n"
            << "    rdfs:label " << quoted(record.name) << " ;\n    lv2:port";
        for (int s = 0; s < kProgramSlotCount; ++s) {
            // Slots have their own order, so the table translates slot s into a parameter, while
            // the value is read from the record at s past the first program slot. A parameter that
            // no slot maps to is left out of the presets.
            const int index = programSlotParameter[s];
            out << (s == 0 ? " " : " ,\n        ") << "[ lv2:symbol " << quoted(parameterTable[index].name)
                << " ; pset:value " << number(record.slot(kFirstProgramSlot + s)) << " ]";
        }
        out << " .\n\n";
    }
    return out.str();
}

bool write(const std::string& folder, const char* file, const std::string& text) {
    const std::string path = folder + "/" + file;
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closing before the test matters: buffered text may reach the disk only now, and a failure
    // then would go unseen if the stream were checked earlier. A file that could not be opened
    // fails the same test.
    out.close();
    if (!out) std::fprintf(stderr, "kavo60-lv2-turtle: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kavo60-lv2-turtle <bundle folder> <binary file name>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string binary = argv[2];
    // The first failed write stops the rest, and files already written stay in the folder. The
    // exit code is then 1, against 2 for a wrong number of arguments, so a build step can stop on
    // either.
    const bool ok = write(folder, "Kavo60.ttl", pluginTurtle()) &&
                    write(folder, "manifest.ttl", manifestTurtle(binary)) &&
                    write(folder, "presets.ttl", presetsTurtle());
    return ok ? 0 : 1;
}
