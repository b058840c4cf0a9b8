// kavo60-windowcheck: the Win32 back end of the editor toolkit on its own,
// linked with the instrument library and run under wine: windows refused
// for bad parents, the buffer painted by the window's own messages and by
// present, the mouse delivered and captured from press to release, the
// class kept exactly as long as a window uses it, and windows closed from
// another thread or when the library goes away, on any thread. Last line:
// "windowcheck: N passed, N failed".
#include <windows.h>

#include <cstdio>
#include <vector>

#include "PluginHost.h"
#include "gui/PlatformWindow.h"
#include "gui/win32/Win32Window.h"

namespace kavo::wintest {
namespace {

const wchar_t kEditorClass[] = L"Kavo60EditorWindow";

struct MouseEvent {
    char kind;  // 'd'own, 'm'oved, 'u'p, 'w'heel
    int x, y, buttons;
    bool operator==(const MouseEvent& o) const {
        return kind == o.kind && x == o.x && y == o.y && buttons == o.buttons;
    }
};

class RecordingListener : public PlatformWindowListener {
public:
    void platformMouseDown(CPoint where, int buttons) override {
        events.push_back({'d', where.x, where.y, buttons});
    }
    void platformMouseMoved(CPoint where, int buttons) override {
        events.push_back({'m', where.x, where.y, buttons});
    }
    void platformMouseUp(CPoint where, int buttons) override {
        events.push_back({'u', where.x, where.y, buttons});
    }
    // A wheel step records its notches in place of a button.
    void platformWheel(CPoint where, int notches, int buttons) override {
        events.push_back({'w', where.x, where.y, notches * 1000 + buttons});
    }
    // The pointer leaving arrives when Windows gets round to it: counted
    // apart, so the sequences above stay exact.
    void platformMouseExited() override { ++exits; }
    std::vector<MouseEvent> events;
    int exits = 0;
};

bool classRegistered() {
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    return GetClassInfoExW(GetModuleHandleW(nullptr), kEditorClass, &info) != 0;
}

void pump(int milliseconds) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(5);
    } while (static_cast<int32_t>(end - GetTickCount()) > 0);
}

HWND makeParent(int width, int height) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"Kavo60WindowCheckParent";
    RegisterClassExW(&windowClass);
    HWND parent = CreateWindowExW(0, windowClass.lpszClassName, L"parent", WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                                  width, height, nullptr, nullptr, windowClass.hInstance, nullptr);
    ShowWindow(parent, SW_SHOWNORMAL);
    return parent;
}

// Whether the window shows exactly the buffer's pixels.
int pixelsDiffering(HWND window, const CDrawContext& buffer) {
    HDC windowDc = GetDC(window);
    HDC memory = CreateCompatibleDC(windowDc);
    HBITMAP bitmap = CreateCompatibleBitmap(windowDc, buffer.width(), buffer.height());
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, buffer.width(), buffer.height(), windowDc, 0, 0, SRCCOPY);
    SelectObject(memory, previous);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = buffer.width();
    info.bmiHeader.biHeight = -buffer.height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> shown(static_cast<size_t>(buffer.width()) * buffer.height());
    GetDIBits(memory, bitmap, 0, buffer.height(), shown.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, windowDc);
    int differing = 0;
    for (int y = 0; y < buffer.height(); ++y)
        for (int x = 0; x < buffer.width(); ++x)
            if ((shown[static_cast<size_t>(y) * buffer.width() + x] & 0xFFFFFFu) != buffer.pixel(x, y))
                ++differing;
    return differing;
}

void paintPattern(CDrawContext& buffer, Pixel shift) {
    for (int y = 0; y < buffer.height(); ++y)
        for (int x = 0; x < buffer.width(); ++x)
            buffer.pixels()[static_cast<size_t>(y) * buffer.width() + x] = rgb(x * 2, y * 3, 90) ^ shift;
}

LPARAM at(int x, int y) {
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y)));
}

void checkRefusals(Checks& checks) {
    CDrawContext buffer(64, 32);
    RecordingListener listener;
    checks.check(createPlatformWindow(nullptr, buffer, listener) == nullptr, "no window without a parent");
    HWND gone = makeParent(64, 32);
    DestroyWindow(gone);
    checks.check(createPlatformWindow(gone, buffer, listener) == nullptr, "no window in a destroyed parent");
    checks.check(createPlatformWindow(reinterpret_cast<HWND>(static_cast<intptr_t>(0x7ffe)), buffer,
                                      listener) == nullptr,
                 "no window in a handle that never was a window");
    HWND parent = makeParent(64, 32);
    CDrawContext empty(0, 0);
    checks.check(createPlatformWindow(parent, empty, listener) == nullptr, "no window for an empty buffer");
    DestroyWindow(parent);
    checks.check(!classRegistered(), "no window class left registered by the refusals");
}

void checkPaintingAndMouse(Checks& checks) {
    CDrawContext buffer(200, 100);
    paintPattern(buffer, 0);
    RecordingListener listener;
    HWND parent = makeParent(200, 100);
    auto window = createPlatformWindow(parent, buffer, listener);
    if (!checks.check(window != nullptr, "window created in a live parent")) return;
    auto child = static_cast<HWND>(window->nativeHandle());
    RECT client{};
    GetClientRect(child, &client);
    checks.check(
        GetParent(child) == parent && client.right == 200 && client.bottom == 100 && IsWindowVisible(child),
        "a visible child window of the buffer's size");
    checks.check(classRegistered(), "window class registered while the window exists");

    pump(150);
    int differing = pixelsDiffering(child, buffer);
    checks.check(differing == 0, "painted from its own WM_PAINT without present (%d pixels differ)",
                 differing);

    // Only the presented area reaches the screen at once.
    paintPattern(buffer, 0x00FFFFFF);
    window->present(CRect{20, 10, 120, 60});
    window->present(CRect{500, 500, 600, 600});
    window->present(CRect{-50, -50, -10, -10});
    CDrawContext expected(200, 100);
    paintPattern(expected, 0);
    for (int y = 10; y < 60; ++y)
        for (int x = 20; x < 120; ++x)
            expected.pixels()[static_cast<size_t>(y) * 200 + x] = buffer.pixel(x, y);
    differing = pixelsDiffering(child, expected);
    checks.check(differing == 0, "present copies exactly the area asked for (%d pixels differ)", differing);
    InvalidateRect(child, nullptr, FALSE);
    pump(50);
    checks.check(pixelsDiffering(child, buffer) == 0, "an invalidated window repaints the whole buffer");

    // A device context or GDI object kept by each present would exhaust the
    // process's GDI handles long before this many, and drawing would stop.
    for (int i = 0; i < 70000; ++i) window->present(CRect{i % 200, 0, i % 200 + 1, 1});
    paintPattern(buffer, 0x00A0A0A0);
    window->present(buffer.bounds());
    differing = pixelsDiffering(child, buffer);
    checks.check(differing == 0, "still drawing after 70000 presents (%d pixels differ)", differing);

    // Press, drag out of the window to the upper left, release.
    SendMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, at(10, 20));
    const bool captured = GetCapture() == child;
    SendMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, at(-5, -7));
    SendMessageW(child, WM_LBUTTONUP, 0, at(-5, -7));
    const std::vector<MouseEvent> drag = {
        {'d', 10, 20, kLButton | kControl}, {'m', -5, -7, kLButton}, {'u', -5, -7, kLButton}};
    checks.check(captured, "mouse captured by the press");
    checks.check(GetCapture() == nullptr, "capture released with the button");
    checks.check(listener.events == drag,
                 "press with Control, drag to negative coordinates, release delivered (%d events)",
                 static_cast<int>(listener.events.size()));

    // The second press of a double-click carries its bit; the wheel comes in
    // screen coordinates and whole notches (a smooth wheel's parts add up).
    listener.events.clear();
    SendMessageW(child, WM_LBUTTONDBLCLK, MK_LBUTTON, at(12, 22));
    SendMessageW(child, WM_LBUTTONUP, 0, at(12, 22));
    POINT screen{50, 30};
    ClientToScreen(child, &screen);
    SendMessageW(child, WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, 2 * WHEEL_DELTA), at(screen.x, screen.y));
    SendMessageW(child, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA / 2)),
                 at(screen.x, screen.y));
    SendMessageW(child, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA / 2)),
                 at(screen.x, screen.y));
    const std::vector<MouseEvent> doubleAndWheel = {{'d', 12, 22, kLButton | kDoubleClick},
                                                    {'u', 12, 22, kLButton},
                                                    {'w', 50, 30, 2 * 1000 + kShift},
                                                    {'w', 50, 30, -1 * 1000}};
    checks.check(listener.events == doubleAndWheel,
                 "double-click and wheel notches delivered in window pixels (%d events)",
                 static_cast<int>(listener.events.size()));

    // Another window taking the capture ends the press.
    listener.events.clear();
    SendMessageW(child, WM_RBUTTONDOWN, MK_RBUTTON, at(30, 40));
    SetCapture(parent);
    ReleaseCapture();
    const std::vector<MouseEvent> stolen = {{'d', 30, 40, kRButton}, {'u', 30, 40, kRButton}};
    checks.check(listener.events == stolen, "a press whose capture is taken away is released (%d events)",
                 static_cast<int>(listener.events.size()));

    // A second window keeps the class; the class goes with the last one.
    RecordingListener otherListener;
    CDrawContext otherBuffer(50, 50);
    auto other = createPlatformWindow(parent, otherBuffer, otherListener);
    checks.check(other != nullptr, "a second window beside the first");
    window.reset();
    checks.check(!IsWindow(child) && classRegistered(), "first window destroyed, class kept for the second");
    other.reset();
    checks.check(!classRegistered(), "class unregistered with the last window");

    // The host destroys its own window before closing the editor.
    auto orphan = createPlatformWindow(parent, buffer, listener);
    DestroyWindow(parent);
    if (orphan) orphan->present(buffer.bounds());
    orphan.reset();
    checks.check(!classRegistered(), "a window whose parent went first closes cleanly");
}

// An editor window opened on a thread of its own, which takes its messages
// until the window is gone (or two seconds have passed).
struct ThreadWindow {
    HANDLE created = nullptr;
    HANDLE thread = nullptr;
    HWND child = nullptr;
    bool destroyedBeforeParent = false;
    std::unique_ptr<PlatformWindow> window;
    CDrawContext buffer{40, 40};
    RecordingListener listener;

    static DWORD WINAPI run(LPVOID argument) {
        auto* t = static_cast<ThreadWindow*>(argument);
        HWND parent = makeParent(40, 40);
        t->window = createPlatformWindow(parent, t->buffer, t->listener);
        t->child = t->window ? static_cast<HWND>(t->window->nativeHandle()) : nullptr;
        SetEvent(t->created);
        const DWORD end = GetTickCount() + 2000;
        while (static_cast<int32_t>(end - GetTickCount()) > 0 && IsWindow(t->child)) pump(10);
        t->destroyedBeforeParent = !IsWindow(t->child);
        DestroyWindow(parent);
        return 0;
    }
    bool start() {
        created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread = CreateThread(nullptr, 0, run, this, 0, nullptr);
        WaitForSingleObject(created, 2000);
        return child != nullptr;
    }
    void join() { WaitForSingleObject(thread, 3000); }
    ~ThreadWindow() {
        join();
        CloseHandle(thread);
        CloseHandle(created);
    }
};

void checkOtherThreads(Checks& checks) {
    // A host closing the editor from another thread than the window's.
    {
        ThreadWindow there;
        if (checks.check(there.start(), "window open on another thread")) {
            there.window.reset();
            there.join();
            checks.check(there.destroyedBeforeParent && there.listener.events.empty(),
                         "closed from this thread, destroyed by its own");
        }
    }

    // Unloading the library with windows open here and there.
    CDrawContext buffer(40, 40);
    RecordingListener listener;
    HWND parent = makeParent(40, 40);
    auto here = createPlatformWindow(parent, buffer, listener);
    ThreadWindow there;
    if (!checks.check(here != nullptr && there.start(), "windows open on this thread and on another")) return;
    auto hereChild = static_cast<HWND>(here->nativeHandle());

    releaseEditorWindowsOnUnload();
    checks.check(!IsWindow(hereChild), "unloading destroys the window of this thread at once");
    there.join();
    checks.check(there.destroyedBeforeParent, "and the window of the other thread from its own loop");
    SendMessageW(parent, WM_PAINT, 0, 0);
    // The owners are dropped by the host later or never; either is harmless.
    here.reset();
    there.window.reset();
    checks.check(listener.events.empty() && there.listener.events.empty(), "no mouse events after unloading");
    DestroyWindow(parent);
}

}  // namespace
}  // namespace kavo::wintest

int main() {
    kavo::wintest::Checks checks;
    kavo::wintest::checkRefusals(checks);
    kavo::wintest::checkPaintingAndMouse(checks);
    kavo::wintest::checkOtherThreads(checks);
    std::printf("windowcheck: %d passed, %d failed\n", checks.passed(), checks.failed());
    return checks.failed() == 0 ? 0 : 1;
}
