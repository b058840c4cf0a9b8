/*
 * Drives the plug-in's editor through its dispatcher as a host would, inside a real window, and
 * judges it by window sizes, parameter values, rendered level and pixels read back from the
 * screen. checkEditor compares the DLL's bitmaps with a size table, keeps three as references,
 * then opens, clicks, closes and reopens the editor and unloads the library. It ends in
 * checkZoomedEditor, which needs the library loaded again by then. Grabs and references share the
 * Picture form, so a comparison is a count of unequal pixels. Clicks are sent synchronously, but
 * painting and idle work need pumpMessages before a result is read.
 */
#include "EditorCheck.h"

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/PackedPicture.h"

namespace kavo::wintest {
namespace {

// Editor size at 100 %. The default host window, the expected editor rectangle and the
// default-zoom arithmetic are derived from these two.
constexpr int kPanelWidth = 940;
constexpr int kPanelHeight = 224;
const wchar_t kHostClass[] = L"Kavo60TestHostWindow";

// Pixels as 0x00RRGGBB, rows from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    // The mask drops the unused top byte of a 32-bit pixel, so that two pictures compare by colour
    // alone. With a width of 940, at(5, 2) reads element 2 * 940 + 5 = 1885. The point must lie
    // inside the picture.
    uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFFu; }
};

// GetDIBits converts to the format asked for, so a resource bitmap and a copy of the window come
// out alike whatever their own depth. The bitmap must not be selected into a device context during
// the call. On failure the picture already has its size but holds no usable pixels.
bool readBitmap(HDC dc, HBITMAP bitmap, int width, int height, Picture* out) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row needs no padding, so rows lie end to end as Picture::at expects, and blue
    // sits in the lowest byte, which gives 0x00RRGGBB.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    out->width = width;
    out->height = height;
    out->pixels.assign(static_cast<std::size_t>(width) * height, 0);
    // The call returns the number of rows copied, so a partial copy counts as a failure too.
    return GetDIBits(dc, bitmap, 0, height, out->pixels.data(), &info, DIB_RGB_COLORS) == height;
}

// A BITMAP resource of the plug-in DLL, loaded by ID as Windows does it.
bool loadResourcePicture(HMODULE module, int id, Picture* out) {
    // The zero sizes without LR_DEFAULTSIZE keep the resource's own dimensions, which checkEditor
    // compares with its table. LR_CREATEDIBSECTION keeps the stored colours instead of mapping
    // them to the display.
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (bitmap == nullptr) return false;
    BITMAP shape{};
    GetObjectW(bitmap, sizeof shape, &shape);
    HDC screen = GetDC(nullptr);
    const bool ok = readBitmap(screen, bitmap, shape.bmWidth, shape.bmHeight, out);
    ReleaseDC(nullptr, screen);
    // Loaded without LR_SHARED, the bitmap belongs to this function and has to be deleted on
    // success and failure alike.
    DeleteObject(bitmap);
    return ok;
}

// What the window shows now, read back from its device context.
bool grabWindow(HWND window, Picture* out) {
    RECT client{};
    GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    // The client rectangle starts at 0, 0, so right and bottom are its size. If GetClientRect
    // fails, the zeroed rectangle ends here as well.
    if (width <= 0 || height <= 0) return false;
    HDC windowDc = GetDC(window);
    HDC memory = CreateCompatibleDC(windowDc);
    // The bitmap is made compatible with the window's context, not the new memory context: that
    // one still holds a monochrome 1 x 1 bitmap, and a match for it would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(windowDc, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    const bool copied = BitBlt(memory, 0, 0, width, height, windowDc, 0, 0, SRCCOPY) != 0;
    // The bitmap has to leave the memory context before readBitmap, because GetDIBits does not
    // accept a selected one, and before DeleteObject for the same reason.
    SelectObject(memory, previous);
    const bool ok = copied && readBitmap(memory, bitmap, width, height, out);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, windowDc);
    return ok;
}

// Runs this thread's messages for about the given time. The loop body comes before the test, so 0
// milliseconds still empties the queue once and sleeps 10 ms. With an effect given, each turn also
// sends an editor idle; without one, whatever the editor does comes from its own messages.
void pumpMessages(int milliseconds, vst::AEffect* idleEffect = nullptr) {
    // The sum may wrap around, which is why the loop tests the signed difference and not end >
    // now. From tick 0xFFFFFFF0, 100 ms ends at 0x54; the difference is still 100 and counts down
    // past zero.
    const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (idleEffect != nullptr) dispatch(idleEffect, vst::effEditIdle);
        Sleep(10);
    } while (static_cast<int32_t>(end - GetTickCount()) > 0);
}

LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

// Width and height are those of the client area. The caller owns the window and destroys it;
// nullptr means it could not be created.
HWND createHostWindow(int width = kPanelWidth, int height = kPanelHeight) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = hostWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    windowClass.lpszClassName = kHostClass;
    RegisterClassExW(&windowClass);  // fails harmlessly when already registered
    RECT frame{0, 0, width, height};
    // WS_CLIPCHILDREN keeps the host's own background painting off the area of the editor, whose
    // pixels are read back later.
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    // Grows the rectangle by borders and caption, moving left and top below zero, so the outer
    // size is a difference of edges. With 8-pixel borders and a 31-pixel caption, 940 x 224 would
    // become -8, -31, 948, 232, a window of 956 x 263.
    AdjustWindowRect(&frame, style, FALSE);
    HWND window =
        CreateWindowExW(0, kHostClass, L"Kavo 60 test host", style, 0, 0, frame.right - frame.left,
                        frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window != nullptr) {
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
    }
    return window;
}

// TRUE asks for the next window. The pointer in the second argument stays good because
// EnumChildWindows returns after the last callback, while the vector of childWindows is still
// alive.
BOOL CALLBACK collectChild(HWND child, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
    return TRUE;
}

// EnumChildWindows also descends into children of children, so a result of one means a single
// editor window with no windows nested in it.
std::vector<HWND> childWindows(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(parent, collectChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

// One half of a click, at client coordinates of the window. Sending, unlike posting, returns after
// the handler has run, so callers can test capture and parameters right away.
void click(HWND window, int x, int y, bool down) {
    SendMessageW(window, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? MK_LBUTTON : 0, MAKELPARAM(x, y));
}

// Counts pixels of the grab that differ from the panel picture inside a
// rectangle where no control lies.
int panelMismatches(const Picture& grab, const Picture& panel, int left, int top, int right, int bottom) {
    // The right and bottom edges are outside the rectangle: 0, 0, 940, 33 covers rows 0 to 32,
    // which is 31020 pixels. Both pictures must cover the rectangle.
    int mismatches = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (grab.at(x, y) != panel.at(x, y)) ++mismatches;
    return mismatches;
}

// Whether the grab shows frame `frame` of a control picture at (x, y).
int controlMismatches(const Picture& grab, const Picture& control, int frames, int frame, int x, int y) {
    // Frames are stacked from top to bottom. The UNISONO picture, 56 rows with 2 frames, gives 28
    // rows per frame, so frame 1 starts at row 28. The result is a count, and 0 means that the
    // frame is shown.
    const int frameHeight = control.height / frames;
    int mismatches = 0;
    for (int row = 0; row < frameHeight; ++row)
        for (int column = 0; column < control.width; ++column)
            if (grab.at(x + column, y + row) != control.at(column, frame * frameHeight + row)) ++mismatches;
    return mismatches;
}

// RMS of the left channel over a number of 512-frame blocks.
double blockLevel(vst::AEffect* effect, int blocks) {
    // The caller must have announced a block size of 512 and switched processing on. Blocks must
    // be above 0, since the sum is divided by it.
    std::vector<float> left(512), right(512);
    float* outputs[2] = {left.data(), right.data()};
    double sum = 0.0;
    for (int b = 0; b < blocks; ++b) {
        // Rendering moves the instrument's time on: 8 blocks are 4096 samples, about 93 ms at
        // 44100 Hz. A key held across this call therefore sounds for that long.
        effect->processReplacing(effect, nullptr, outputs, 512);
        for (float v : left) sum += static_cast<double>(v) * v;
    }
    return std::sqrt(sum / (512.0 * blocks));
}

// A roaming application-data folder of the check's own while it lives.
class AppDataFolder {
public:
    // The variable belongs to the whole process, so the object has to be created before the
    // plug-in instance that should see the folder, and outlive it.
    explicit AppDataFolder(const wchar_t* name) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder = std::wstring(temp) + name;
        CreateDirectoryW(folder.c_str(), nullptr);
        // The old value must be saved before it is overwritten. A length of 0 means there was
        // none, and the destructor then removes the variable instead of restoring it.
        hadPrevious = GetEnvironmentVariableW(L"APPDATA", previous, MAX_PATH) > 0;
        SetEnvironmentVariableW(L"APPDATA", folder.c_str());
    }
    // Undoes the constructor from the inside out, because RemoveDirectoryW refuses a folder that
    // still has something in it. The settings file goes whether write or the plug-in made it; a
    // file of another name would keep the folders in place.
    ~AppDataFolder() {
        SetEnvironmentVariableW(L"APPDATA", hadPrevious ? previous : nullptr);
        DeleteFileW(settings().c_str());
        RemoveDirectoryW((folder + L"\\Kavo60").c_str());
        RemoveDirectoryW(folder.c_str());
    }
    std::wstring settings() const { return folder + L"\\Kavo60\\editor.conf"; }
    void write(const char* text) {
        CreateDirectoryW((folder + L"\\Kavo60").c_str(), nullptr);
        // Binary mode keeps the line end a single byte. If the file cannot be opened nothing is
        // written, and the check that relies on the setting shows it.
        if (FILE* file = _wfopen(settings().c_str(), L"wb")) {
            std::fputs(text, file);
            std::fclose(file);
        }
    }

private:
    std::wstring folder;
    // Holds a value to restore when hadPrevious is true.
    wchar_t previous[MAX_PATH] = {};
    bool hadPrevious = false;
};

// A picture drawn for a larger zoom, packed. Empty when the file is missing
// or damaged.
Picture loadPacked(const char* path) {
    Picture p;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return p;
    std::vector<unsigned char> b;
    unsigned char chunk[4096];
    // Collects the file in pieces of up to 4096 bytes until fread returns 0, so its size need not
    // be known beforehand.
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) b.insert(b.end(), chunk, chunk + n);
    std::fclose(file);
    // The outcome is not returned separately; the caller recognises a usable picture by its width.
    test::unpackPicture(b, p.width, p.height, p.pixels);
    return p;
}

// The editor at 200 %, chosen in an earlier session: the settings file in
// a roaming application-data folder of the check's own says so.
void checkZoomedEditor(PluginLibrary& library, bool expectSound, Checks& checks) {
    // Declared before the instance is created, so the setting is in place when the plug-in looks
    // for it, and destroyed when the function ends, after effClose.
    AppDataFolder appData(L"kavo60-zoom-check");
    appData.write("zoom=200\n");

    vst::AEffect* effect = library.create();
    if (checks.check(effect != nullptr, "an instance for the 200 %% editor")) {
        dispatch(effect, vst::effOpen);
        vst::ERect* rect = nullptr;
        dispatch(effect, vst::effEditGetRect, 0, 0, &rect);
        checks.check(rect != nullptr && rect->right - rect->left == 1880 && rect->bottom - rect->top == 448,
                     "the remembered zoom of 200 %% gives a 1880 x 448 editor");
        HWND host = createHostWindow(1880, 448);
        // Without a host window the open call is skipped, and the empty child list below then
        // leaves editor null, which skips the steps that need a window.
        const bool opened = host != nullptr && dispatch(effect, vst::effEditOpen, 0, 0, host) == 1;
        checks.check(opened, "the 200 %% editor opens");
        std::vector<HWND> children = opened ? childWindows(host) : std::vector<HWND>{};
        HWND editor = children.size() == 1 ? children[0] : nullptr;
        RECT client{};
        if (editor != nullptr) GetClientRect(editor, &client);
        checks.check(editor != nullptr && client.right == 1880 && client.bottom == 448,
                     "one child window of 1880 x 448");
        if (editor != nullptr) {
            // Gives the new window time to paint; a grab taken straight after opening could show
            // an unpainted client area.
            pumpMessages(300);
            Picture grab;
            const Picture panel = loadPacked("2200_panel_200.krle");
            // The file is looked for in the current directory. If it is not there the width stays
            // 0, and that leads to a note, not to a failed check.
            if (panel.width != 1880) {
                checks.note("no 200 %% panel picture beside the host: its pixels are not compared");
            } else if (checks.check(grabWindow(editor, &grab), "200 %% window contents read back")) {
                // The strip of 33 rows above the controls at 100 % is 66 rows here.
                const int mismatches = panelMismatches(grab, panel, 0, 0, 1880, 66);
                checks.check(mismatches == 0,
                             "the 200 %% panel is painted above the controls (%d pixels differ)", mismatches);
            }
            // Three wheel notches over VCF FREQ move it three steps.
            const int32_t vcfFrq = 26;
            effect->setParameter(effect, vcfFrq, 0.25f);
            // Positions measured at 100 % are doubled, then an offset in real pixels leads into
            // the control: 2 * 526 + 12 = 1064 and 2 * 33 + 10 = 76.
            POINT over{2 * 526 + 12, 2 * 33 + 10};
            // A wheel message carries screen coordinates, unlike the button messages below, which
            // take client coordinates.
            ClientToScreen(editor, &over);
            SendMessageW(editor, WM_MOUSEWHEEL, MAKEWPARAM(0, 3 * WHEEL_DELTA), MAKELPARAM(over.x, over.y));
            const float wheeled = effect->getParameter(effect, vcfFrq);
            // The parameter moves in steps of 1/127, so three notches lead from 0.25 to about
            // 0.27362. The tolerance of 0.00001 is far below one step of about 0.00787, so a
            // missing or extra step is noticed.
            checks.check(std::fabs(wheeled - (0.25f + 3.0f / 127.0f)) < 1e-5f,
                         "three wheel notches move VCF FREQ three steps (%.5f)", wheeled);
            // A double-click on its slot gives the default.
            SendMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2 * 526 + 12, 2 * 33 + 10));
            SendMessageW(editor, WM_LBUTTONUP, 0, MAKELPARAM(2 * 526 + 12, 2 * 33 + 10));
            // Windows delivers the second press of a double-click as WM_LBUTTONDBLCLK in place of
            // another WM_LBUTTONDOWN, so the sequence is down, up, double-click, up.
            SendMessageW(editor, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(2 * 526 + 12, 2 * 33 + 10));
            SendMessageW(editor, WM_LBUTTONUP, 0, MAKELPARAM(2 * 526 + 12, 2 * 33 + 10));
            checks.check(effect->getParameter(effect, vcfFrq) == 0.5f,
                         "a double-click gives VCF FREQ its default");

            // The lowest key, clicked where it is drawn at 200 %, sounds.
            dispatch(effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
            dispatch(effect, vst::effSetBlockSize, 0, 512);
            // Processing is switched on after rate and block size are set, and before the first
            // block is rendered.
            dispatch(effect, vst::effMainsChanged, 0, 1);
            click(editor, 2 * 130 + 22, 2 * 111 + 200, true);
            // The level is taken between press and release, so it measures the held key and not
            // its release.
            const double level = blockLevel(effect, 8);
            click(editor, 2 * 130 + 22, 2 * 111 + 200, false);
            // Exact silence is accepted when no sound is expected. A level above 0 must pass the
            // threshold in either case, so a trace of noise does not count as a sounding key.
            if (expectSound || level > 0.0)
                checks.check(level > 1e-3, "the lowest key at 200 %% sounds while pressed (RMS %.4f)", level);
            else
                checks.note("the key at 200 %% rendered silence (RMS %.4f)", level);
            dispatch(effect, vst::effEditClose);
        }
        dispatch(effect, vst::effClose);
        // The host window goes after effClose, so the plug-in ends while the parent window still
        // exists.
        if (host != nullptr) DestroyWindow(host);
        pumpMessages(20);
    }
}

struct BitmapShape {
    int id, width, height;
};
// One entry for each resource ID from 2200 to 2219. The check after the loop compares with the
// number 20, so a new row needs that number changed too.
const BitmapShape kBitmapShapes[] = {
    {2200, 940, 224}, {2201, 13, 49},  {2202, 11, 5},   {2203, 8, 72},   {2204, 8, 32},
    {2205, 17, 56},   {2206, 17, 56},  {2207, 17, 56},  {2208, 41, 38},  {2209, 17, 38},
    {2210, 22, 214},  {2211, 22, 214}, {2212, 22, 214}, {2213, 22, 214}, {2214, 22, 214},
    {2215, 22, 214},  {2216, 22, 214}, {2217, 12, 110}, {2218, 22, 214}, {2219, 14, 1400},
};

}  // namespace

void checkEditor(PluginLibrary& library, const std::string& path, bool expectSound, Checks& checks) {
    const auto module = static_cast<HMODULE>(library.nativeHandle());
    int shapesRight = 0;
    // Kept from the loop for the pixel checks below: the background, the two frames of the UNISONO
    // button and the lowest C key.
    Picture panel, cream, whiteC;
    for (const BitmapShape& shape : kBitmapShapes) {
        Picture picture;
        if (loadResourcePicture(module, shape.id, &picture) && picture.width == shape.width &&
            picture.height == shape.height)
            ++shapesRight;
        else
            checks.note("bitmap resource %d missing or not %d x %d", shape.id, shape.width, shape.height);
        if (shape.id == 2200) panel = picture;
        if (shape.id == 2205) cream = picture;
        if (shape.id == 2210) whiteC = picture;
    }
    checks.check(shapesRight == 20,
                 "the DLL carries the 20 bitmap resources 2200-2219 at their sizes (%d right)", shapesRight);

    vst::AEffect* effect = library.create();
    if (!checks.check(effect != nullptr, "a second instance for the editor")) return;
    dispatch(effect, vst::effOpen);
    checks.check((effect->flags & vst::effFlagsHasEditor) != 0, "has-editor flag set");
    vst::ERect* rect = nullptr;
    dispatch(effect, vst::effEditGetRect, 0, 0, &rect);
    checks.check(rect != nullptr && rect->top == 0 && rect->left == 0 && rect->bottom == kPanelHeight &&
                     rect->right == kPanelWidth,
                 "editor rectangle 940 x 224");
    checks.check(dispatch(effect, vst::effEditOpen, 0, 0, nullptr) == 0,
                 "opening with no parent window fails");
    // Both refused opens come before the real one on the same instance, so they also show that a
    // failed open does not stop a later one from working.
    checks.check(
        dispatch(effect, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<intptr_t>(0x7ffe))) == 0,
        "opening in a window handle that does not exist fails");

    HWND host = createHostWindow();
    if (!checks.check(host != nullptr, "host window created")) return;
    // Counted after the host window exists and before the first successful open, so that the
    // host's own objects do not appear as growth.
    const DWORD gdiBefore = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    checks.check(dispatch(effect, vst::effEditOpen, 0, 0, host) == 1, "editor opens inside the host window");
    std::vector<HWND> children = childWindows(host);
    HWND editor = children.size() == 1 ? children[0] : nullptr;
    RECT client{};
    if (editor != nullptr) GetClientRect(editor, &client);
    checks.check(editor != nullptr && client.right == kPanelWidth && client.bottom == kPanelHeight,
                 "one child window of 940 x 224 (%d children)", static_cast<int>(children.size()));
    // The checks below need an editor window. This return also skips the unloading and the 200 %
    // checks.
    if (editor == nullptr) {
        dispatch(effect, vst::effClose);
        DestroyWindow(host);
        return;
    }

    // The window paints itself from its own messages, with no idle calls.
    pumpMessages(300);
    Picture grab;
    const bool grabbed = grabWindow(editor, &grab);
    checks.check(grabbed, "window contents read back");
    if (grabbed && !panel.pixels.empty()) {
        const int top = panelMismatches(grab, panel, 0, 0, kPanelWidth, 33);
        // The left strip starts at row 33, below the top strip, so no pixel is counted twice.
        const int left = panelMismatches(grab, panel, 0, 33, 20, kPanelHeight);
        checks.check(top == 0 && left == 0,
                     "panel picture shown where no control lies (%d + %d pixels differ)", top, left);
        // The lowest C key, released, drawn over the panel where no black key covers it.
        int keyMismatches = 0;
        // Rows 60 to 106 of the key picture land on rows 171 to 217 of the window, and its 22
        // columns on 130 to 151.
        for (int y = 60; y < 107; ++y)
            for (int x = 0; x < 22; ++x) {
                const uint32_t expected = whiteC.at(x, y);
                // Pixels that are white or magenta in the key picture are left out, whatever the
                // window shows there. The others must match exactly.
                if (expected != 0xFFFFFFu && expected != 0xFF00FFu && grab.at(130 + x, 111 + y) != expected)
                    ++keyMismatches;
            }
        checks.check(keyMismatches == 0, "lowest C key drawn released at 130, 111 (%d pixels differ)",
                     keyMismatches);
        checks.check(controlMismatches(grab, cream, 2, 0, 857, 43) == 0,
                     "UNISONO button drawn with its lamp dark");
    }

    // A click on UNISONO: the mouse is captured while the button is held,
    // the host hears the change, and the lamp lights at the next idle.
    const int32_t unisono = 42;
    effect->setParameter(effect, unisono, 0.0f);
    // Cleared after the parameter is set to 0 and before the click, so the list read later starts
    // with what the click causes.
    hostCore().clearRecords();
    // 8 and 14 lead to the middle of the 17 x 28 button.
    click(editor, 857 + 8, 43 + 14, true);
    // GetCapture reports the capture of the calling thread, so this works because the editor
    // window lives on the thread that sends the click.
    checks.check(GetCapture() == editor, "mouse captured while a control is held");
    click(editor, 857 + 8, 43 + 14, false);
    checks.check(GetCapture() == nullptr, "capture released with the button");
    pumpMessages(100, effect);
    bool automated = false;
    const std::vector<hostkit::Automation> automations = hostCore().automations();
    // One matching record is enough; the host may have been told of other changes as well.
    for (const hostkit::Automation& a : automations)
        automated = automated || (a.index == unisono && a.value == 1.0f);
    checks.check(automated && effect->getParameter(effect, unisono) == 1.0f,
                 "a click on UNISONO sets it to 1 and tells the host (%d automation calls)",
                 static_cast<int>(automations.size()));
    if (grabWindow(editor, &grab))
        checks.check(controlMismatches(grab, cream, 2, 1, 857, 43) == 0, "UNISONO lamp lit after idle");

    // The lowest key, pressed with the mouse, sounds until it is released.
    effect->setParameter(effect, unisono, 0.0f);
    dispatch(effect, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(effect, vst::effSetBlockSize, 0, 512);
    dispatch(effect, vst::effMainsChanged, 0, 1);
    // Column 11, row 100 of the key lies in the part compared above, where no black key covers it.
    click(editor, 130 + 11, 111 + 100, true);
    const double pressedLevel = blockLevel(effect, 8);
    click(editor, 130 + 11, 111 + 100, false);
    pumpMessages(50, effect);
    if (expectSound || pressedLevel > 0.0)
        checks.check(pressedLevel > 1e-3, "the lowest on-screen key sounds while pressed (RMS %.4f)",
                     pressedLevel);
    else
        checks.note("the on-screen key rendered silence (RMS %.4f)", pressedLevel);

    // Closing removes the window; a second close is harmless; the editor
    // opens again afterwards.
    dispatch(effect, vst::effEditClose);
    checks.check(childWindows(host).empty() && !IsWindow(editor), "editor window destroyed on close");
    dispatch(effect, vst::effEditClose);
    checks.check(childWindows(host).empty(), "a second close is harmless and leaves nothing behind");
    // A host that opens the editor again without closing it first.
    dispatch(effect, vst::effEditOpen, 0, 0, host);
    dispatch(effect, vst::effEditOpen, 0, 0, host);
    // Counted while the editor is open, because the close below would hide a second window.
    const int afterTwoOpens = static_cast<int>(childWindows(host).size());
    dispatch(effect, vst::effEditClose);
    checks.check(afterTwoOpens == 1 && childWindows(host).empty(),
                 "opening twice leaves one window (%d), which closing removes", afterTwoOpens);
    for (int round = 0; round < 20; ++round) {
        dispatch(effect, vst::effEditOpen, 0, 0, host);
        // The first round gives the window 50 ms to paint; later rounds empty the queue once.
        // Together with the first open of this function, painted and unpainted windows are both
        // covered by the object count.
        pumpMessages(round == 0 ? 50 : 0);
        dispatch(effect, vst::effEditIdle);
        dispatch(effect, vst::effEditClose);
    }
    const DWORD gdiAfter = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    // Zero before and after is taken as a system that does not count, since a comparison of two
    // zeros would pass without showing anything. Otherwise a lower count is fine, as objects may
    // also have been released meanwhile.
    if (gdiBefore == 0 && gdiAfter == 0)
        checks.note("GDI object count not available on this system: leak check not possible");
    else
        checks.check(gdiAfter <= gdiBefore,
                     "no GDI objects left after 21 open/close rounds (%lu before, %lu after)",
                     static_cast<unsigned long>(gdiBefore), static_cast<unsigned long>(gdiAfter));
    checks.check(childWindows(host).empty(), "no window left after repeated opening and closing");
    dispatch(effect, vst::effClose);

    // A host that unloads the library with the window still open: the
    // window must go with the library rather than call into freed code.
    vst::AEffect* orphan = library.create();
    // The instance is neither closed nor used after library.unload(), since its record and
    // functions go with the library.
    if (checks.check(orphan != nullptr, "a third instance for unloading with the editor open")) {
        dispatch(orphan, vst::effOpen);
        checks.check(dispatch(orphan, vst::effEditOpen, 0, 0, host) == 1, "editor open before unloading");
        pumpMessages(50);
        library.unload();
        checks.check(childWindows(host).empty(), "unloading the library removed its window");
        // Lets messages still queued arrive now, after the code is gone, so a leftover that calls
        // into it shows up here.
        pumpMessages(100);
        // Forces the host to repaint, including the area the editor had covered.
        InvalidateRect(host, nullptr, TRUE);
        UpdateWindow(host);
        checks.check(IsWindow(host) != 0, "host window still works after the library was unloaded");
        std::string error;
        // The library must be loaded again, because the 200 % check below creates a new instance
        // from it.
        checks.check(library.load(path, "main", &error), "library loads again after unloading%s%s",
                     error.empty() ? "" : ": ", error.c_str());
    }
    DestroyWindow(host);
    pumpMessages(20);
    checkZoomedEditor(library, expectSound, checks);
}

void checkDefaultZoom(PluginLibrary& library, int expectedZoom, Checks& checks) {
    // No settings file is written to this folder, so the plug-in finds no stored zoom when the
    // instance is created.
    AppDataFolder appData(L"kavo60-default-zoom-check");
    vst::AEffect* effect = library.create();
    if (!checks.check(effect != nullptr, "an instance for the default zoom")) return;
    dispatch(effect, vst::effOpen);
    vst::ERect* rect = nullptr;
    dispatch(effect, vst::effEditGetRect, 0, 0, &rect);
    const int width = rect != nullptr ? rect->right - rect->left : 0;
    const int height = rect != nullptr ? rect->bottom - rect->top : 0;
    HDC screen = GetDC(nullptr);
    // The screen's value goes into the message alone. The expected zoom comes from the caller.
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    // Adding 50 before the division rounds to the nearest pixel. At 133 % the height is 224 * 133
    // = 29792, and 29842 / 100 gives 298 where plain division would give 297.
    checks.check(width == (kPanelWidth * expectedZoom + 50) / 100 &&
                     height == (kPanelHeight * expectedZoom + 50) / 100,
                 "with no zoom remembered, a %d dpi screen opens the editor at %d %% (%d x %d)", dpi,
                 expectedZoom, width, height);
    dispatch(effect, vst::effClose);
}

}  // namespace kavo::wintest
