#include "gui/win32/Win32Window.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "engine/Lock.h"
#include "gui/PlatformWindow.h"

namespace kavo {

namespace {

const wchar_t kWindowClass[] = L"Kavo60EditorWindow";

class Win32Window;

// The open windows of this DLL and whether the class is registered, shared
// by every plug-in instance in the process (each may run its window on a
// thread of its own).
struct WindowRegistry {
    RecursiveLock lock;
    std::vector<Win32Window*> open;
    bool classRegistered = false;
};

WindowRegistry& registry() {
    static WindowRegistry r;
    return r;
}

std::atomic<void*> editorModule{nullptr};

HINSTANCE ourModule() {
    if (void* handle = editorModuleHandle()) return static_cast<HINSTANCE>(handle);
    // Linked into a program rather than loaded as a DLL: the module that
    // holds this code.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ourModule), &module);
    return module;
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Callers hold the registry lock.
bool registerWindowClass() {
    WindowRegistry& r = registry();
    if (r.classRegistered) return true;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS;  // the second press of a double-click as WM_LBUTTONDBLCLK
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = ourModule();
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
    windowClass.lpszClassName = kWindowClass;
    if (RegisterClassExW(&windowClass) == 0) {
        // Left behind by an earlier load of this DLL whose windows outlived
        // it on another thread: its procedure may point into freed code.
        if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS ||
            !UnregisterClassW(kWindowClass, windowClass.hInstance) || RegisterClassExW(&windowClass) == 0)
            return false;
    }
    r.classRegistered = true;
    return true;
}

// Callers hold the registry lock. The class can go only with its last window.
void unregisterWindowClassIfUnused() {
    WindowRegistry& r = registry();
    if (r.classRegistered && r.open.empty() && UnregisterClassW(kWindowClass, ourModule()))
        r.classRegistered = false;
}

int modifierBits(WPARAM wParam) {
    int bits = 0;
    if (wParam & MK_SHIFT) bits |= kShift;
    if (wParam & MK_CONTROL) bits |= kControl;
    if (GetKeyState(VK_MENU) < 0) bits |= kAlt;
    return bits;
}

int heldButtonBits(WPARAM wParam) {
    int bits = 0;
    if (wParam & MK_LBUTTON) bits |= kLButton;
    if (wParam & MK_MBUTTON) bits |= kMButton;
    if (wParam & MK_RBUTTON) bits |= kRButton;
    return bits;
}

// Client coordinates are signed 16-bit values; with the mouse captured
// they go negative to the left of and above the window.
CPoint pointOf(LPARAM lParam) {
    return {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

class Win32Window final : public PlatformWindow {
public:
    Win32Window(const CDrawContext& pixels, PlatformWindowListener& listener)
        : pixels(pixels), listener(listener) {
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = pixels.width();
        info.bmiHeader.biHeight = -pixels.height();  // top-down, as the buffer is stored
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;  // 0x00RRGGBB words are BGRX bytes
        info.bmiHeader.biCompression = BI_RGB;
    }

    ~Win32Window() override {
        closeWindow();
        LockGuard guard(registry().lock);
        auto& open = registry().open;
        open.erase(std::remove(open.begin(), open.end(), this), open.end());
        unregisterWindowClassIfUnused();
    }

    bool create(HWND parent) {
        window = CreateWindowExW(0, kWindowClass, L"Kavo 60", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                 pixels.width(), pixels.height(), parent, nullptr, ourModule(), this);
        return window != nullptr;
    }

    void present(const CRect& area) override {
        const CRect part = area.intersection(pixels.bounds());
        if (part.isEmpty() || window == nullptr) return;
        HDC dc = GetDC(window);
        if (dc == nullptr) return;
        paint(dc, part);
        ReleaseDC(window, dc);
    }

    // Win32 delivers input through the window procedure, which the host's
    // message loop runs: there is nothing to fetch here.
    void processEvents() override {}

    void* nativeHandle() const override { return window; }

    // Destroys the window and calls the listener no more. A window of another
    // thread (a host closing the editor, or unloading the DLL, from a thread
    // other than the window's) is out of DestroyWindow's reach: it is cut
    // loose from this object and from our code, and its own thread destroys
    // it when it next takes its messages.
    void closeWindow() {
        detached = true;
        if (window == nullptr || !IsWindow(window)) {
            window = nullptr;
            return;
        }
        if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
            DestroyWindow(window);  // WM_NCDESTROY forgets the handle
        } else {
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
            PostMessageW(window, WM_CLOSE, 0, 0);  // DefWindowProc destroys it there
        }
        window = nullptr;
    }

    LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
            case WM_PAINT: {
                PAINTSTRUCT paintStruct;
                HDC dc = BeginPaint(hwnd, &paintStruct);
                if (dc != nullptr) {
                    const RECT& r = paintStruct.rcPaint;
                    paint(dc, CRect{r.left, r.top, r.right, r.bottom}.intersection(pixels.bounds()));
                }
                EndPaint(hwnd, &paintStruct);
                return 0;
            }
            case WM_PRINTCLIENT:
                paint(reinterpret_cast<HDC>(wParam), pixels.bounds());
                return 0;
            case WM_ERASEBKGND:
                return 1;  // WM_PAINT covers every pixel
            case WM_LBUTTONDOWN:
                return press(hwnd, kLButton, wParam, lParam);
            case WM_LBUTTONDBLCLK:
                return press(hwnd, kLButton | kDoubleClick, wParam, lParam);
            case WM_MOUSEWHEEL: {
                // Screen coordinates, and 120 units a notch; smooth wheels
                // send parts of a notch, which add up.
                POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
                ScreenToClient(hwnd, &at);
                wheelRest += GET_WHEEL_DELTA_WPARAM(wParam);
                const int notches = wheelRest / WHEEL_DELTA;
                wheelRest -= notches * WHEEL_DELTA;
                if (notches != 0 && !detached)
                    listener.platformWheel({at.x, at.y}, notches, modifierBits(GET_KEYSTATE_WPARAM(wParam)));
                return 0;
            }
            case WM_MOUSELEAVE:
                leaveTracked = false;
                if (!detached) listener.platformMouseExited();
                return 0;
            case WM_MBUTTONDOWN:
                return press(hwnd, kMButton, wParam, lParam);
            case WM_RBUTTONDOWN:
                return press(hwnd, kRButton, wParam, lParam);
            case WM_LBUTTONUP:
                return release(hwnd, kLButton, wParam, lParam);
            case WM_MBUTTONUP:
                return release(hwnd, kMButton, wParam, lParam);
            case WM_RBUTTONUP:
                return release(hwnd, kRButton, wParam, lParam);
            case WM_MOUSEMOVE:
                if (!leaveTracked) {
                    // Asks for one WM_MOUSELEAVE when the pointer leaves.
                    TRACKMOUSEEVENT track{};
                    track.cbSize = sizeof track;
                    track.dwFlags = TME_LEAVE;
                    track.hwndTrack = hwnd;
                    leaveTracked = TrackMouseEvent(&track) != 0;
                }
                if (!detached)
                    listener.platformMouseMoved(pointOf(lParam),
                                                heldButtonBits(wParam) | modifierBits(wParam));
                return 0;
            case WM_CAPTURECHANGED:
                // Capture taken away mid-drag (a dialog, another window): end
                // the press where the pointer was last seen, so no key or
                // button stays held.
                if (pressed != 0 && reinterpret_cast<HWND>(lParam) != hwnd) {
                    const int button =
                        pressed & kLButton ? kLButton : (pressed & kMButton ? kMButton : kRButton);
                    pressed = 0;
                    if (!detached) listener.platformMouseUp(lastPoint, button);
                }
                return 0;
            case WM_NCDESTROY:
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
                if (window == hwnd) window = nullptr;
                return DefWindowProcW(hwnd, message, wParam, lParam);
            default:
                return DefWindowProcW(hwnd, message, wParam, lParam);
        }
    }

    HWND window = nullptr;

private:
    // button: the button's bit, with kDoubleClick for a double-click's second press.
    LRESULT press(HWND hwnd, int button, WPARAM wParam, LPARAM lParam) {
        if (pressed == 0) SetCapture(hwnd);
        pressed |= button & ~kDoubleClick;
        lastPoint = pointOf(lParam);
        if (!detached) listener.platformMouseDown(lastPoint, button | modifierBits(wParam));
        return 0;
    }

    LRESULT release(HWND hwnd, int button, WPARAM wParam, LPARAM lParam) {
        const bool wasPressed = (pressed & button) != 0;
        pressed &= ~button;
        lastPoint = pointOf(lParam);
        // Cleared first, so that the WM_CAPTURECHANGED this causes finds no press.
        if (pressed == 0 && GetCapture() == hwnd) ReleaseCapture();
        if (wasPressed && !detached) listener.platformMouseUp(lastPoint, button | modifierBits(wParam));
        return 0;
    }

    void paint(HDC dc, const CRect& part) {
        if (part.isEmpty()) return;
        // With a top-down DIB the start scan line counts from the top, so the
        // band of rows top..bottom is passed as scan lines 0..height of a
        // buffer that begins at row part.top.
        const Pixel* firstRow = pixels.pixels() + static_cast<size_t>(part.top) * pixels.width();
        BITMAPINFO band = info;
        band.bmiHeader.biHeight = -part.height();
        SetDIBitsToDevice(dc, part.left, part.top, static_cast<DWORD>(part.width()),
                          static_cast<DWORD>(part.height()), part.left, 0, 0,
                          static_cast<UINT>(part.height()), firstRow, &band, DIB_RGB_COLORS);
    }

    const CDrawContext& pixels;
    PlatformWindowListener& listener;
    BITMAPINFO info{};
    int pressed = 0;
    CPoint lastPoint;
    bool detached = false;
    bool leaveTracked = false;
    int wheelRest = 0;  // wheel units short of a whole notch
};

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* created = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* self = static_cast<Win32Window*>(created->lpCreateParams);
        self->window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->handle(window, message, wParam, lParam);
}

}  // namespace

std::unique_ptr<PlatformWindow> createPlatformWindow(void* parent, const CDrawContext& pixels,
                                                     PlatformWindowListener& listener) {
    auto parentWindow = static_cast<HWND>(parent);
    if (parentWindow == nullptr || !IsWindow(parentWindow) || pixels.width() <= 0 || pixels.height() <= 0)
        return nullptr;
    std::unique_ptr<Win32Window> window(new (std::nothrow) Win32Window(pixels, listener));
    if (!window) return nullptr;
    {
        LockGuard guard(registry().lock);
        if (!registerWindowClass()) return nullptr;
        registry().open.push_back(window.get());
    }
    // On failure the destructor takes it off the list and unregisters the
    // class again if no other window uses it.
    if (!window->create(parentWindow)) return nullptr;
    return window;
}

int platformDefaultZoom() {
    // The primary monitor's dots per inch, as the display settings scale it.
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return zoomForDotsPerInch(dpi);
}

void setEditorModuleHandle(void* module) {
    editorModule.store(module);
}

void* editorModuleHandle() {
    return editorModule.load();
}

void releaseEditorWindowsOnUnload() {
    WindowRegistry& r = registry();
    LockGuard guard(r.lock);
    for (Win32Window* window : r.open) window->closeWindow();
    // The plug-in objects that own these windows are never deleted now (the
    // host dropped them with the library); only their windows are closed.
    r.open.clear();
    unregisterWindowClassIfUnused();
}

}  // namespace kavo
