// Message boxes on Xlib. Each box opens its own connection to the server the
// program's window is on, on the calling thread, so it blocks that thread only
// and several boxes may be open at once; it draws with the server's core font
// "fixed". Without a display, or when the box cannot be made, it answers
// no answer, and alert_box writes caption and text to standard error instead.
#include "platform/x_alert_box.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/alert_layout.h"
#include "platform/session.h"
#include "platform/window_system.h"

namespace {

// A button's place in Box::buttons is also its place in the layout's rectangles, and focus and
// armed index both.
struct Button {
    AlertAnswer answer;
    std::string label;
};

// One open box: its connection, window and what it shows.
struct Box {
    Display* display = nullptr;
    Window window = 0;
    GC gc = nullptr;
    XFontStruct* font = nullptr;
    Atom wm_delete = None;
    unsigned long background = 0;
    unsigned long foreground = 0;
    unsigned long face = 0;   // button fill
    bool yes_no = false;
    std::vector<std::string> lines;
    std::vector<Button> buttons;
    AlertLayout layout;
    // Starting at 0 lets Return pressed at once answer with the first button, Yes or OK.
    size_t focus = 0;
    int armed = -1;   // button under a mouse press not yet released
};

// Compares the low four bits as a whole, so flags in higher bits do not affect the choice of
// buttons.
bool is_yes_no(uint32_t flags)
{
    return (flags & 0xF) == alert_yes_no;
}

std::vector<std::string> split_lines(const char* text)
{
    // Starting with one empty line keeps back() valid from the first character; "a\n" gives "a"
    // and an empty second line, and empty text gives one empty line.
    std::vector<std::string> lines(1);
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '\n')
            lines.emplace_back();
        else
            lines.back() += *c;
    }
    return lines;
}

int text_width(XFontStruct* font, const std::string& s)
{
    return XTextWidth(font, s.data(), static_cast<int>(s.size()));
}

// Asks the default colormap for the nearest grey it can give; level is a 16-bit intensity used for
// all three channels. The fallback pixel serves when no colour can be allocated.
unsigned long grey(Display* display, unsigned short level, unsigned long fallback)
{
    XColor colour{};
    colour.red = colour.green = colour.blue = level;
    if (XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &colour) == 0)
        return fallback;
    return colour.pixel;
}

void set_atom_property(Box& box, const char* property, const char* value)
{
    // Xlib takes format 32 data as an array of longs, which is what an Atom is, so its address can
    // be passed directly.
    Atom atom = XInternAtom(box.display, value, False);
    XChangeProperty(box.display, box.window, XInternAtom(box.display, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&atom), 1);
}

void set_title(Box& box, const char* caption)
{
    // Sets the older WM_NAME as well as _NET_WM_NAME, so window managers that know only one of
    // them still show the caption.
    XStoreName(box.display, box.window, caption);
    Atom utf8 = XInternAtom(box.display, "UTF8_STRING", False);
    std::string title(caption);
    XChangeProperty(box.display, box.window, XInternAtom(box.display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
}

// A window of fixed size in the middle of the screen, above the others,
// that asks for keys, clicks, exposures and the close request.
void create_window(Box& box, const char* caption)
{
    Display* d = box.display;
    int screen = DefaultScreen(d);
    // A box 400 pixels wide on a screen of 1920 starts at x = 760.
    int x = (DisplayWidth(d, screen) - box.layout.width) / 2;
    int y = (DisplayHeight(d, screen) - box.layout.height) / 2;
    box.window = XCreateSimpleWindow(d, RootWindow(d, screen), x, y, static_cast<unsigned>(box.layout.width),
                                     static_cast<unsigned>(box.layout.height), 1, box.foreground, box.background);
    set_title(box, caption);

    XSizeHints* size = XAllocSizeHints();
    if (size != nullptr) {
        // Equal minimum and maximum sizes tell the window manager not to let the user resize the
        // box, whose layout is computed only once.
        size->flags = PPosition | PSize | PMinSize | PMaxSize;
        size->x = x;
        size->y = y;
        size->width = size->min_width = size->max_width = box.layout.width;
        size->height = size->min_height = size->max_height = box.layout.height;
        XSetWMNormalHints(d, box.window, size);
        XFree(size);
    }
    XClassHint class_hint{const_cast<char*>("stl2nff"), const_cast<char*>("Stl2nff")};
    XSetClassHint(d, box.window, &class_hint);
    // Without this protocol a window manager may close the box by cutting its connection, and
    // Xlib's default handler for that ends the whole program. With it, the request reaches run_box
    // as a ClientMessage.
    box.wm_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, box.window, &box.wm_delete, 1);
    // Set before the window is mapped, because window managers read the initial state at mapping;
    // a later change would have to be requested by a message.
    set_atom_property(box, "_NET_WM_STATE", "_NET_WM_STATE_ABOVE");
    set_atom_property(box, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG");
    // A long, not a pid_t, since Xlib reads format 32 items as longs even where those have 64
    // bits.
    long pid = static_cast<long>(getpid());
    XChangeProperty(d, box.window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);

    // Events are selected before mapping, or the first MapNotify and Expose could be missed, and
    // with them the focus and the first drawing.
    XSelectInput(d, box.window,
                 ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
    box.gc = XCreateGC(d, box.window, 0, nullptr);
    XSetFont(d, box.gc, box.font->fid);
    XMapRaised(d, box.window);
}

// ---------------------------------------------------------------- drawing

void draw_button(Box& box, size_t i)
{
    Display* d = box.display;
    const AlertRect& r = box.layout.buttons[i];
    XSetForeground(d, box.gc, box.face);
    XFillRectangle(d, box.window, box.gc, r.x, r.y, static_cast<unsigned>(r.width), static_cast<unsigned>(r.height));
    XSetForeground(d, box.gc, box.foreground);
    // XDrawRectangle covers one pixel more than the width and height given, so 1 is taken off to
    // keep the outline inside the button.
    XDrawRectangle(d, box.window, box.gc, r.x, r.y, static_cast<unsigned>(r.width - 1),
                   static_cast<unsigned>(r.height - 1));
    const std::string& label = box.buttons[i].label;
    int label_x = r.x + (r.width - text_width(box.font, label)) / 2;
    // XDrawString wants the baseline, hence the ascent: with a height of 30, a line height of 13
    // and an ascent of 11, it lies 8 + 11 = 19 pixels below the button's top.
    int label_y = r.y + (r.height - box.layout.line_height) / 2 + box.font->ascent;
    XDrawString(d, box.window, box.gc, label_x, label_y, label.data(), static_cast<int>(label.size()));
    if (i == box.focus) {   // a frame of two pixels around the focused button
        XSetLineAttributes(d, box.gc, 2, LineSolid, CapButt, JoinMiter);
        XDrawRectangle(d, box.window, box.gc, r.x - 4, r.y - 4, static_cast<unsigned>(r.width + 7),
                       static_cast<unsigned>(r.height + 7));
        // Back to thin lines: the graphics context is shared, and the next button's outline would
        // otherwise be two pixels wide.
        XSetLineAttributes(d, box.gc, 0, LineSolid, CapButt, JoinMiter);
    }
}

void draw(Box& box)
{
    Display* d = box.display;
    // Clearing removes the previous focus frame; XClearWindow generates no Expose, so drawing does
    // not trigger itself again.
    XClearWindow(d, box.window);
    XSetForeground(d, box.gc, box.foreground);
    int y = box.layout.first_baseline;
    for (const std::string& line : box.lines) {
        XDrawString(d, box.window, box.gc, box.layout.text_x, y, line.data(), static_cast<int>(line.size()));
        y += box.layout.line_height;
    }
    for (size_t i = 0; i < box.buttons.size(); ++i)
        draw_button(box, i);
    XFlush(d);
}

// ---------------------------------------------------------------- events

void move_focus(Box& box, int step)
{
    int n = static_cast<int>(box.buttons.size());
    // Adding n keeps the sum from going negative: from button 0 of two, step -1 gives (0 + 2 - 1)
    // % 2 = 1. With a single button the focus stays at 0.
    box.focus = static_cast<size_t>((static_cast<int>(box.focus) + n + step) % n);
    draw(box);
}

// The answer a key gives, or failed while the box stays open.
AlertAnswer key_answer(Box& box, XKeyEvent& event)
{
    char ignored[8];
    KeySym key = NoSymbol;
    // The lookup applies Shift and Caps Lock, so both the small and the capital letter are handled
    // below.
    XLookupString(&event, ignored, sizeof ignored, &key, nullptr);
    switch (key) {
    case XK_Return:
    case XK_KP_Enter:
        return box.buttons[box.focus].answer;
    case XK_y:
    case XK_Y:
        return box.yes_no ? AlertAnswer::yes : AlertAnswer::failed;
    case XK_n:
    case XK_N:
        return box.yes_no ? AlertAnswer::no : AlertAnswer::failed;
    case XK_Escape:
        // A yes/no box has no answer for Escape and stays open, just as it ignores the close
        // request in run_box.
        return box.yes_no ? AlertAnswer::failed : AlertAnswer::ok;
    case XK_Tab:
    case XK_Right:
    case XK_Down:
        move_focus(box, 1);
        return AlertAnswer::failed;
    // Shift+Tab usually arrives as this key symbol, not as XK_Tab.
    case XK_ISO_Left_Tab:
    case XK_Left:
    case XK_Up:
        move_focus(box, -1);
        return AlertAnswer::failed;
    default:
        return AlertAnswer::failed;
    }
}

// Gives the index of the button under a point in window coordinates, or -1 when there is none.
int button_at(const Box& box, int x, int y)
{
    for (size_t i = 0; i < box.layout.buttons.size(); ++i)
        if (box.layout.buttons[i].contains(x, y))
            return static_cast<int>(i);
    return -1;
}

// Waits for the answer: a key, a click (press and release on the same button)
// or the close button. A box destroyed from outside gives failed.
AlertAnswer run_box(Box& box)
{
    for (;;) {
        XEvent event;
        XNextEvent(box.display, &event);
        switch (event.type) {
        // The focus is taken only now because X reports an error for setting it to a window that
        // is not yet viewable.
        case MapNotify:   // no window manager may hand the focus over, so take it
            XSetInputFocus(box.display, box.window, RevertToPointerRoot, CurrentTime);
            break;
        case Expose:
            // A count above 0 means more exposures of the same batch follow; draw repaints
            // everything, so once at the last is enough.
            if (event.xexpose.count == 0)
                draw(box);
            break;
        case KeyPress: {
            AlertAnswer answer = key_answer(box, event.xkey);
            // Here failed means only that the key gave no answer, and the loop goes on.
            if (answer != AlertAnswer::failed)
                return answer;
            break;
        }
        case ButtonPress:
            // A press outside the buttons stores -1, so a later release over a button does not
            // count as a click.
            if (event.xbutton.button == Button1)
                box.armed = button_at(box, event.xbutton.x, event.xbutton.y);
            break;
        case ButtonRelease:
            // Dragging off the button before the release cancels the click. The test for armed >=
            // 0 is needed because button_at also gives -1 outside the buttons, and the two would
            // compare equal.
            if (event.xbutton.button == Button1 && box.armed >= 0 &&
                button_at(box, event.xbutton.x, event.xbutton.y) == box.armed)
                return box.buttons[static_cast<size_t>(box.armed)].answer;
            box.armed = -1;
            break;
        case ClientMessage:
            // The first data item names the protocol. Only an OK box can be closed this way; a
            // yes/no box keeps waiting.
            if (static_cast<Atom>(event.xclient.data.l[0]) == box.wm_delete && !box.yes_no)
                return AlertAnswer::ok;
            break;
        case DestroyNotify:
            // The window is already gone; 0 keeps close_box from destroying it a second time,
            // which would be an X error.
            box.window = 0;
            return AlertAnswer::failed;
        default:
            break;
        }
    }
}

// Frees what was made on the connection before closing it, as each of these calls still needs the
// display.
void close_box(Box& box)
{
    if (box.gc != nullptr)
        XFreeGC(box.display, box.gc);
    if (box.window != 0)
        XDestroyWindow(box.display, box.window);
    if (box.font != nullptr)
        XFreeFont(box.display, box.font);
    XCloseDisplay(box.display);
}

}   // namespace

std::optional<AlertAnswer> x_alert_box(const char* text, const char* caption, uint32_t flags)
{
    Box box;
    box.display = XOpenDisplay(window_display().c_str());   // where the program's window is
    if (box.display == nullptr)
        return std::nullopt;
    box.font = XLoadQueryFont(box.display, "fixed");
    if (box.font == nullptr) {
        XCloseDisplay(box.display);
        return std::nullopt;
    }

    int screen = DefaultScreen(box.display);
    box.foreground = BlackPixel(box.display, screen);
    // The levels are out of 0xFFFF: 0xE000 is about 88 percent and 0xF800 about 97, so the buttons
    // stand out lighter than the box. Both fall back to white.
    box.background = grey(box.display, 0xE000, WhitePixel(box.display, screen));
    box.face = grey(box.display, 0xF800, WhitePixel(box.display, screen));
    box.yes_no = is_yes_no(flags);
    if (box.yes_no)
        box.buttons = {{AlertAnswer::yes, "Yes"}, {AlertAnswer::no, "No"}};
    else
        box.buttons = {{AlertAnswer::ok, "OK"}};
    box.lines = split_lines(text);

    // The texts are measured before any window exists, since the layout decides the window's size.
    // The widest label is passed on for all the buttons.
    std::vector<int> widths;
    for (const std::string& line : box.lines)
        widths.push_back(text_width(box.font, line));
    int label_width = 0;
    for (const Button& b : box.buttons)
        label_width = std::max(label_width, text_width(box.font, b.label));
    box.layout = alert_layout(widths, box.font->ascent, box.font->descent, label_width, box.buttons.size());

    create_window(box, caption);
    AlertAnswer answer = run_box(box);
    close_box(box);
    // A box destroyed from outside still returns a value here, failed, which differs from the
    // empty result given when no box could be made.
    return answer;
}

std::optional<AlertAnswer> window_system_alert_box(const char* text, const char* caption, uint32_t flags)
{
    return x_alert_box(text, caption, flags);
}
