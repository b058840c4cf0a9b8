#!/usr/bin/env python3
"""Ardour, headless, plays the LV2 instrument from a MIDI region.

    ardour-render.py <bundle> <schema folder>

Ardour's Lua session tool (ardourN-lua, N the major version: ardour7-lua in
Debian's ardour package) makes a session with one MIDI track carrying the
instrument; the MIDI region (note 69 held for three beats) is written into
the session file, since the Lua tool offers no way to make MIDI sources; the
session is loaded again and exported to WAV, whose pitch must be 440 Hz.
Exits 77 (skipped) only when Ardour is not installed at all; an Ardour
without its Lua tool is a failure.
"""
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

RATE = 48000


def find_lua_tool():
    """The newest ardourN-lua on PATH (or an unversioned ardour-lua), or None."""
    found = {}
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        for name in names:
            match = re.fullmatch(r"ardour(\d*)-lua", name)
            path = os.path.join(folder, name)
            if match and os.access(path, os.X_OK):
                found.setdefault(int(match.group(1) or 0), path)
    return found[max(found)] if found else None


def find_ardour():
    """Ardour's own program on PATH (ardour, ardourN), or None."""
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        for name in names:
            if re.fullmatch(r"ardour\d*", name) and os.access(os.path.join(folder, name), os.X_OK):
                return os.path.join(folder, name)
    return None


LUA_TOOL = find_lua_tool()


def run_lua(work, lv2_path, text):
    script = os.path.join(work, "script.lua")
    with open(script, "w") as f:
        f.write('AudioEngine:set_backend ("None (Dummy)", "", "")\n')
        f.write("AudioEngine:set_sample_rate (%d)\n" % RATE)
        f.write(text)
    # Ardour's configuration and caches go into the scratch folder, not the home folder.
    env = dict(os.environ, LV2_PATH=lv2_path, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_CACHE_HOME=os.path.join(work, "cache"), XDG_DATA_HOME=os.path.join(work, "data"))
    result = subprocess.run([LUA_TOOL, script], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=300, text=True, errors="replace")
    output = result.stdout.splitlines()
    lines = [l for l in output if l.startswith(("OUT ", "Error", "[ERROR]"))]
    if result.returncode != 0:
        lines += ["(last lines) " + l for l in output[-4:]]
    return result.returncode, lines


def midi_file(path):
    """One track at 1920 ticks a beat: note 69 from 0 for three beats."""
    def vlq(n):
        out = [n & 0x7F]
        n >>= 7
        while n:
            out.insert(0, (n & 0x7F) | 0x80)
            n >>= 7
        return bytes(out)
    track = vlq(0) + bytes([0x90, 69, 100]) + vlq(3 * 1920) + bytes([0x80, 69, 0]) + vlq(0) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 1920) + b"MTrk" + struct.pack(">I", len(track)) + track)


def add_region(session_file):
    """The source, its whole-file region and one region on the track's playlist, four beats from 0."""
    with open(session_file) as f:
        text = f.read()
    route = re.search(r'<Route [^>]*name="synth"[^>]*midi-playlist="([0-9]+)"', text)
    if route is None:
        return False
    playlist = route.group(1)
    common = ('muted="0" opaque="1" locked="0" video-locked="0" automatic="0" import="0" external="0" '
              'sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" position-locked="0" '
              'valid-transients="0" start="b0" length="b7680@a0" position="a0" sync-position="b0" stretch="1" '
              'shift="1" layering-index="0" tags="" type="midi" first-edit="nothing" source-0="9001" '
              'master-source-0="9001"')
    text = text.replace("<Sources/>", '<Sources>\n    <Source name="a440.mid" type="midi" flags="" id="9001" '
                        'origin=""/>\n  </Sources>', 1)
    text = text.replace("<Regions/>", '<Regions>\n    <Region name="a440" whole-file="1" id="9002" ' + common +
                        "/>\n  </Regions>", 1)
    text, found = re.subn(r'(<Playlist id="%s"[^>]*?)/>' % re.escape(playlist),
                          r'\1>\n      <Region name="a440.1" whole-file="0" id="9003" ' + common + "/>\n    </Playlist>",
                          text, count=1)
    with open(session_file, "w") as f:
        f.write(text)
    return found == 1


def pitch(path):
    with wave.open(path) as w:
        assert w.getsampwidth() == 2 and w.getframerate() == RATE
        channels = w.getnchannels()
        data = w.readframes(w.getnframes())
    left = [v / 32768.0 for v in struct.unpack("<%dh" % (len(data) // 2), data)][::channels]
    part = left[RATE // 4:RATE * 5 // 4]  # past the onset, before the release
    mean = sum(part) / len(part)
    x = [v - mean for v in part]
    level = math.sqrt(sum(v * v for v in x) / len(x))
    crossings = [i + -x[i] / (x[i + 1] - x[i]) for i in range(len(x) - 1) if x[i] < 0 <= x[i + 1]]
    if len(crossings) < 2:
        return 0.0, level
    return (len(crossings) - 1) / ((crossings[-1] - crossings[0]) / RATE), level


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    bundle, schemas = sys.argv[1], sys.argv[2]
    if LUA_TOOL is None:
        ardour = find_ardour()
        if ardour is not None:
            print("Ardour is installed (%s) but its Lua session tool (ardourN-lua) is not on PATH" % ardour)
            return 1
        print("skipped: Ardour is not installed (no ardour or ardourN-lua on PATH; Debian package ardour)")
        return 77
    print("Ardour's Lua session tool:", LUA_TOOL)
    # Ardour 7 itself now and then dies of a signal on a loaded machine,
    # making or closing a session, whatever the instrument (seen with its
    # own synthesizer too): such an attempt is made again, twice at most. A
    # fault of the plug-in shows in every attempt.
    for attempt in range(1, 4):
        result = render_once(bundle, schemas)
        if result != CRASHED:
            return result
        print("attempt %d: Ardour died of a signal; once more" % attempt)
    return 1


# What render_once answers when Ardour died of a signal.
CRASHED = -1


def render_once(bundle, schemas):
    """Makes the session, renders it and checks the pitch: 0, 1 or CRASHED."""
    work = tempfile.mkdtemp(prefix="kavo60-ardour.")
    try:
        path = os.path.join(work, "lv2")
        os.mkdir(path)
        os.symlink(os.path.abspath(bundle), os.path.join(path, "Kavo60.lv2"))
        lv2_path = path + ":" + schemas
        session = os.path.join(work, "session")
        code, lines = run_lua(work, lv2_path, """
local s = create_session ("%s", "session", %d)
assert (s)
local info = ARDOUR.LuaAPI.new_plugin_info ("urn:velmora:kavo60", ARDOUR.PluginType.LV2)
assert (not info:isnil ())
local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
    ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2), true, info, nil, nil, 1, "synth",
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
for t in tracks:iter () do
  print ("OUT plugin", t:nth_plugin (0):display_name ())
  -- Ardour connects a new track to the master bus from another thread,
  -- which on a loaded machine may come after the session is saved: the
  -- two outputs are connected here.
  local master = Session:master_out ():input ()
  for i = 0, 1 do
    local port = t:output ():nth (i)
    port:connect (master:nth (i):name ())
    print ("OUT connected" .. i, port:connected_to (master:nth (i):name ()))
  end
end
Session:save_state ("", false, false, false)
close_session ()
""" % (session, RATE))
        found = dict(l[4:].split(" ", 1) for l in lines if l.startswith("OUT "))
        if code != 0 or found.get("plugin") != "Kavo 60" or \
                found.get("connected0") != "true" or found.get("connected1") != "true":
            print("Ardour did not make the session with the instrument (exit status %d):" % code, *lines,
                  sep="\n  ")
            return CRASHED if code < 0 else 1
        midi_file(os.path.join(session, "interchange", "session", "midifiles", "a440.mid"))
        if not add_region(os.path.join(session, "session.ardour")):
            print("the session file has no playlist for the track")
            return 1
        out = os.path.join(work, "out")
        code, lines = run_lua(work, lv2_path, """
local s = load_session ("%s", "session")
assert (s)
local e = Session:simple_export ()
e:set_name ("a440")
e:set_folder ("%s")
e:set_range (0, %d)
assert (e:set_preset ("75969a1c-3133-4694-864b-a1fa50e43348"))  -- "WAV @ session-rate"
print ("OUT exported", e:run_export ())
close_session ()
""" % (session, out, 2 * RATE))
        wav = os.path.join(out, "a440.wav")
        if code != 0 or not os.path.exists(wav):
            print("Ardour did not export the session (exit status %d):" % code, *lines, sep="\n  ")
            return CRASHED if code < 0 else 1
        frequency, level = pitch(wav)
        print("Ardour rendered the region: %.2f Hz at RMS %.4f" % (frequency, level))
        return 0 if abs(frequency - 440.0) < 1.0 and level > 1e-3 else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
