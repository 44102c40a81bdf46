/*
 * Starts a private X server, then a window manager on it, and drives that screen through one Xlib
 * connection held for the object's lifetime. The constructor runs in strict order: the server
 * reports its display number, the connection opens, and the window manager must announce itself; a
 * failure at any of these steps leaves the connection null, which is how readiness is judged.
 * Window queries walk the live window tree and return snapshots, so a window may vanish between
 * two calls. Input is injected as fake device events and synced, which says nothing about whether
 * the program has reacted yet; callers have to wait for the effect.
 */
#include "tests/acceptance/x_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace tessun::acceptance {
namespace {

constexpr const char* kServer = "/usr/bin/Xvfb";
constexpr const char* kWindowManager = "/usr/bin/openbox";
constexpr const char* kTrayHost = "/usr/bin/trayer";
constexpr unsigned long kClickGapMs = 60;

// The configuration home lies under the test's folder, so the window manager does not pick up the
// user's own settings. The server itself is started with an empty DISPLAY, as no number exists
// yet.
Environment BaseEnvironment(const std::string& folder, const std::string& display) {
    return {{"PATH", "/usr/bin:/bin"},
            {"HOME", folder},
            {"XDG_CONFIG_HOME", folder + "/wm-config"},
            {"DISPLAY", display}};
}

// Reads the display number that Xvfb writes to its -displayfd pipe.
std::string ReadDisplayNumber(int fd, int timeoutMs) {
    // The number may arrive in pieces, so reading goes on until a newline, end of file or a
    // timeout, which applies to each poll rather than to the whole. "99\n" is trimmed to "99"; if
    // nothing came, the result is empty and the constructor gives up.
    std::string text;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, timeoutMs) > 0) {
        char buffer[16];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.find('\n') != std::string::npos) break;
    }
    while (!text.empty() && !std::isdigit(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// A missing property counts as Success with null data, hence both checks. The length 1024 is in
// 32-bit units, so up to 4096 bytes of a title are read.
std::string TextProperty(Display* d, Window w, const char* name) {
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(d, name, False);
    if (XGetWindowProperty(d, w, property, 0, 1024, False, AnyPropertyType, &actual, &format, &count, &after,
                           &data) != Success || !data)
        return {};
    std::string text(reinterpret_cast<char*>(data), count);
    XFree(data);
    return text;
}

// A window may list several types in order of preference; the first standard one wins, so
// _NET_WM_WINDOW_TYPE_DIALOG gives "DIALOG". Empty when the property is absent or holds no
// standard type.
std::string WindowType(Display* d, Window w) {
    Atom actual;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    if (XGetWindowProperty(d, w, property, 0, 16, False, XA_ATOM, &actual, &format, &count, &after, &data) !=
            Success || !data)
        return {};
    std::string type;
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && type.empty(); ++i) {
        char* name = XGetAtomName(d, atoms[i]);
        const std::string text = name ? name : "";
        if (name) XFree(name);
        const std::string prefix = "_NET_WM_WINDOW_TYPE_";
        if (text.rfind(prefix, 0) == 0) type = text.substr(prefix.size());  // skips the _KDE_ ones
    }
    XFree(data);
    return type;
}

std::string InstanceName(Display* d, Window w) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) return {};
    std::string name = hint.res_name ? hint.res_name : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return name;
}

// Adds all descendants of w, parents before children, but not w itself. The descent is needed
// because a window manager puts a program's window inside a frame, so it is no direct child of the
// root. A window that is gone by now just ends its branch.
void CollectWindows(Display* d, Window w, std::vector<Window>& out) {
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
        out.push_back(children[i]);
        CollectWindows(d, children[i], out);
    }
    if (children) XFree(children);
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }  // windows come and go while we look

}  // namespace

XDesktop::XDesktop(const std::string& folder) : folder_(folder) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    const std::string fd = std::to_string(pipeFds[1]);
    server_.Start({kServer, "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                  BaseEnvironment(folder, ""), folder + "/xvfb.log", pipeFds[1]);
    ::close(pipeFds[1]);
    // The parent's own write end is closed by now, so a server that dies early ends the read at
    // once instead of using up the whole timeout.
    const std::string number = ReadDisplayNumber(pipeFds[0], kPatienceMs);
    ::close(pipeFds[0]);
    if (number.empty()) return;
    displayName_ = ":" + number;
    display_ = XOpenDisplay(displayName_.c_str());
    if (!display_) return;
    // Xlib's default handler ends the process on a protocol error such as BadWindow. With this
    // one, the failing call returns its failure value and the callers skip that window. The
    // handler applies to the whole process, not just this display.
    XSetErrorHandler(IgnoreErrors);

    windowManager_.Start({kWindowManager, "--sm-disable"}, BaseEnvironment(folder, displayName_),
                         folder + "/openbox.log");
    // A window manager that follows the EWMH standard sets this property on the root window.
    // Waiting for it keeps tests from opening windows before anything manages them.
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    const bool managed = WaitFor([&] {
        Atom actual;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW, &actual, &format,
                           &count, &after, &data);
        const bool present = data && count == 1;
        if (data) XFree(data);
        return present;
    });
    if (!managed) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
}

// Clients go before the server. The connection must also be closed while the server still runs: a
// lost connection is an I/O error, which IgnoreErrors does not catch and which ends the process.
XDesktop::~XDesktop() {
    tray_.Stop();
    windowManager_.Stop();
    if (display_) XCloseDisplay(display_);
    server_.Stop();
}

bool XDesktop::TrayRunning() const {
    const Atom selection = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
    return XGetSelectionOwner(display_, selection) != None;
}

bool XDesktop::StartTray() {
    tray_.Start({kTrayHost, "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                 "--heighttype", "pixel", "--height", "32", "--SetDockType", "true"},
                BaseEnvironment(folder_, displayName_), folder_ + "/trayer.log");
    // A tray host that failed to start shows up here as a timeout, since the result of Start is
    // not looked at.
    return WaitFor([this] { return TrayRunning(); });
}

bool XDesktop::StopTray() {
    tray_.Stop();
    return WaitFor([this] { return !TrayRunning(); });
}

std::vector<WindowInfo> XDesktop::WindowsOf(const std::string& instanceName) {
    std::vector<Window> all;
    const Window root = DefaultRootWindow(display_);
    CollectWindows(display_, root, all);
    std::vector<WindowInfo> found;
    for (Window w : all) {
        if (InstanceName(display_, w) != instanceName) continue;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, w, &attributes)) continue;
        WindowInfo info;
        info.id = w;
        info.title = TextProperty(display_, w, "_NET_WM_NAME");
        info.type = WindowType(display_, w);
        info.overrideRedirect = attributes.override_redirect;
        info.viewable = attributes.map_state == IsViewable;
        int x = 0, y = 0;
        Window child;
        // The attributes' x and y are relative to the parent, which may be a frame, so the
        // window's origin is translated to root coordinates.
        XTranslateCoordinates(display_, w, root, 0, 0, &x, &y, &child);
        info.geometry = QRect(x, y, attributes.width, attributes.height);
        Window rootOf, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, w, &rootOf, &parent, &children, &count)) {
            if (children) XFree(children);
            // A framed window also has a foreign parent, the window manager's frame.
            // Override-redirect tells the two apart, because window managers leave such windows
            // unframed.
            info.embedded = parent != root && InstanceName(display_, parent) != instanceName &&
                            attributes.override_redirect;
        }
        found.push_back(info);
    }
    return found;
}

bool XDesktop::HasFocus(unsigned long window) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    const Window root = DefaultRootWindow(display_);
    // The focus often sits on a child window, so the walk climbs towards the root looking for the
    // given one. None and PointerRoot are special values, not windows, and must not be queried.
    while (focus != None && focus != PointerRoot && focus != root) {
        if (focus == window) return true;
        Window rootOf, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, focus, &rootOf, &parent, &children, &count)) return false;
        if (children) XFree(children);
        focus = parent;
    }
    return false;
}

// The rectangle must lie within the screen; otherwise the server refuses the request and the
// result is a null image.
QImage XDesktop::Grab(const QRect& rect) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), rect.x(), rect.y(),
                              static_cast<unsigned>(rect.width()), static_cast<unsigned>(rect.height()), AllPlanes,
                              ZPixmap);
    if (!image) return QImage();
    // Pixels of the 24-bit screen carry no alpha, so the top byte is set: 0x204060 becomes
    // 0xFF204060, comparable with opaque QRgb constants.
    QImage copy(rect.size(), QImage::Format_RGB32);
    for (int y = 0; y < rect.height(); ++y)
        for (int x = 0; x < rect.width(); ++x)
            copy.setPixel(x, y, static_cast<QRgb>(XGetPixel(image, x, y)) | 0xFF000000u);
    XDestroyImage(image);
    return copy;
}

void XDesktop::Sync() { XSync(display_, False); }

void XDesktop::MoveTo(QPoint at) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), at.x(), at.y(), CurrentTime);
    Sync();
}

void XDesktop::Click(QPoint at, int button) {
    MoveTo(at);
    XTestFakeButtonEvent(display_, static_cast<unsigned>(button), True, CurrentTime);
    XTestFakeButtonEvent(display_, static_cast<unsigned>(button), False, CurrentTime);
    Sync();
}

void XDesktop::DoubleClick(QPoint at, int button) {
    MoveTo(at);
    // Two clicks a little apart, as a hand makes them, well within the double-click time: the
    // server holds the second press back by the gap.
    const auto b = static_cast<unsigned>(button);
    XTestFakeButtonEvent(display_, b, True, 0);
    XTestFakeButtonEvent(display_, b, False, 0);
    XTestFakeButtonEvent(display_, b, True, kClickGapMs);
    XTestFakeButtonEvent(display_, b, False, 0);
    Sync();
}

// True means only that the request was sent; Iconic tells whether the window manager has acted on
// it.
bool XDesktop::Iconify(unsigned long window) {
    const bool asked = XIconifyWindow(display_, window, DefaultScreen(display_)) != 0;
    Sync();
    return asked;
}

bool XDesktop::Iconic(unsigned long window) {
    const Atom wmState = XInternAtom(display_, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool iconic = false;
    // Xlib hands over format 32 data as an array of long, whatever the size of long, and the state
    // is its first element. A window without WM_STATE counts as not iconic.
    if (XGetWindowProperty(display_, window, wmState, 0, 2, False, wmState, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32 && count >= 1)
        iconic = reinterpret_cast<long*>(data)[0] == IconicState;
    if (data) XFree(data);
    return iconic;
}

void XDesktop::FakeKey(const std::string& keysym, bool press) {
    // A keycode names a physical key, not a character: "a" and "A" give the same one, so the
    // caller has to hold Shift. An unknown keysym yields 0 and sends nothing.
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym.c_str()));
    if (code != 0) XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
}

void XDesktop::Key(const std::string& keysym, const std::vector<std::string>& modifiers) {
    for (const auto& m : modifiers) FakeKey(m, true);
    FakeKey(keysym, true);
    FakeKey(keysym, false);
    // Modifiers are released in reverse order, as nested holds, so none stays down for the next
    // key.
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) FakeKey(*it, false);
    Sync();
}

void XDesktop::Type(const std::string& text) {
    // Keysym names of the punctuation a file path needs.
    struct Named {
        char c;
        const char* keysym;
    };
    static const Named kNamed[] = {{'/', "slash"}, {'.', "period"}, {'-', "minus"}, {'_', "underscore"}, {' ', "space"}};
    for (char c : text) {
        std::string keysym(1, c);
        for (const auto& n : kNamed)
            if (n.c == c) keysym = n.keysym;
        // For "a_B" this sends a plain, then underscore and B with Shift held. Letters and digits
        // are their own keysym names; further punctuation needs an entry in the table, and a place
        // in this test if it is a shifted key.
        const bool shifted = std::isupper(static_cast<unsigned char>(c)) || c == '_';
        Key(keysym, shifted ? std::vector<std::string>{"Shift_L"} : std::vector<std::string>{});
    }
}

}  // namespace tessun::acceptance
