/*
 * Shows a window on an X server and paints a TBitmap picture of it there. The constructor opens
 * the display, picks a 24-bit TrueColor visual whose masks match FScreen's 0x00RRGGBB pixels,
 * creates the window, and hooks two callbacks into the platform event loop: a watch on the
 * connection's descriptor that runs HandleEvents, and a message receiver that runs Paint.
 * Invalidating only sets FPaintPending and posts one message, so any number of requests in one
 * turn of the loop end in a single Paint. HandleEvents turns Expose, ConfigureNotify, pointer and
 * close events into visibility, resizing, pointer dispatch and OnClose, and Pointer keeps the
 * control a button was pressed on as the target until the release.
 */
#include "X11Window.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <poll.h>

#include <algorithm>

#include "../framework/SysUtils.hpp"
#include "../platform/EventLoop.hpp"

namespace Orvanta {

// Every Xlib handle the window owns; the destructor frees them in reverse of how the constructor
// made them.
struct TX11Window::TConnection {
  Display* Dpy = nullptr;
  Window Win = 0;
  GC Gc = nullptr;
  Visual* Vis = nullptr;
  Atom DeleteWindow = 0;
  Platform::WatchId Watch = 0;
  Platform::HWND Receiver = 0;        // repaints are posted here, so that many requests make one
  // Shapes is indexed by the TCursor value, one slot per value up to crSizeAll; a zero slot has
  // not been made yet, and the destructor frees only non-zero slots.
  Cursor Shapes[crSizeAll + 1] = {};  // made on first use
};

namespace {
// The only message number the receiver acts on; InvalidateControl posts it.
constexpr unsigned PaintMessageNumber = Platform::WM_USER + 1;
}

TX11Window::TX11Window(int Width, int Height, TColor Color, const std::string& Title)
    : FX(std::make_unique<TConnection>()), FColor(Color) {
  // Set before the display opens, so Width() and Height() report the requested size until a
  // ConfigureNotify changes it.
  FScreen.SetSize(Width, Height);
  FX->Dpy = XOpenDisplay(nullptr);
  // Nothing is open yet, so throwing here only frees TConnection through FX.
  if (FX->Dpy == nullptr) throw Exception("TX11Window: cannot open the X display");
  const int Screen = DefaultScreen(FX->Dpy);
  XVisualInfo Wanted{};
  Wanted.screen = Screen;
  Wanted.depth = 24;
  Wanted.c_class = TrueColor;
  int Count = 0;
  // Only the first matching visual is checked against the masks.
  XVisualInfo* Found = XGetVisualInfo(FX->Dpy, VisualScreenMask | VisualDepthMask | VisualClassMask,
                                      &Wanted, &Count);
  // The window's pixels are put as they are kept: 0x00RRGGBB in 32-bit units.
  const bool Usable = Found != nullptr && Count > 0 && Found->red_mask == 0xFF0000 &&
                      Found->green_mask == 0xFF00 && Found->blue_mask == 0xFF;
  if (Usable) FX->Vis = Found->visual;
  if (Found) XFree(Found);
  // A constructor that throws gets no destructor call, so the display is closed here by hand.
  if (!Usable) {
    XCloseDisplay(FX->Dpy);
    throw Exception("TX11Window: the display has no 24-bit true-colour visual");
  }
  XSetWindowAttributes Attributes{};
  Attributes.background_pixel = PixelOf(Color);
  Attributes.border_pixel = 0;
  // A window with a visual other than the default needs a colormap made for that visual, or
  // XCreateWindow fails.
  Attributes.colormap = XCreateColormap(FX->Dpy, RootWindow(FX->Dpy, Screen), FX->Vis, AllocNone);
  Attributes.event_mask =
      ExposureMask | StructureNotifyMask | PointerMotionMask | ButtonPressMask | ButtonReleaseMask;
  // X rejects a zero width or height, so each is raised to at least 1; FScreen keeps the size as
  // asked.
  FX->Win = XCreateWindow(FX->Dpy, RootWindow(FX->Dpy, Screen), 0, 0,
                          static_cast<unsigned>(std::max(Width, 1)),
                          static_cast<unsigned>(std::max(Height, 1)), 0, 24, InputOutput, FX->Vis,
                          CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &Attributes);
  XStoreName(FX->Dpy, FX->Win, Title.c_str());
  // With WM_DELETE_WINDOW registered, the window manager sends a ClientMessage on close instead of
  // dropping the connection; HandleEvents turns it into OnClose.
  FX->DeleteWindow = XInternAtom(FX->Dpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(FX->Dpy, FX->Win, &FX->DeleteWindow, 1);
  FX->Gc = XCreateGC(FX->Dpy, FX->Win, 0, nullptr);
  FX->Watch = Platform::WatchFd(ConnectionNumber(FX->Dpy), Platform::FdRead,
                                [this](int, unsigned) { HandleEvents(); });
  // The FPaintPending test makes a queued message a no-op when PaintNow or RepaintControl has
  // already painted, since Paint clears the flag.
  FX->Receiver = Platform::AllocateHWnd([this](unsigned Msg, Platform::WPARAM, Platform::LPARAM) {
    if (Msg == PaintMessageNumber && FPaintPending) Paint(false);
    return Platform::LRESULT{0};
  });
}

TX11Window::~TX11Window() {
  // Controls are detached first; then the receiver and the descriptor watch go before the display
  // closes, so no callback can run on a closed connection.
  for (TGraphicControl* Control : FControls) Control->SetParent(nullptr);
  Platform::DeallocateHWnd(FX->Receiver);
  Platform::UnwatchFd(FX->Watch);
  for (Cursor Shape : FX->Shapes) {
    if (Shape != 0) XFreeCursor(FX->Dpy, Shape);
  }
  XFreeGC(FX->Dpy, FX->Gc);
  XDestroyWindow(FX->Dpy, FX->Win);
  XCloseDisplay(FX->Dpy);
}

void TX11Window::AddControl(TGraphicControl* Control) {
  FControls.push_back(Control);
  Control->SetParent(this);
  // Adding only schedules a repaint; the control appears on the next turn of the event loop.
  InvalidateControl(Control);
}

void TX11Window::Show() {
  XMapWindow(FX->Dpy, FX->Win);
  XFlush(FX->Dpy);
}

// Up to 100 rounds of 50 ms: XSync makes the server process the map so its Expose gets queued,
// HandleEvents reads it and sets FVisible, and poll waits for more data. If FVisible stays false,
// Paint(true) returns at once.
void TX11Window::PaintNow() {
  // A window that was just mapped is not on the screen until the server says so; wait for
  // that (a few seconds at most) rather than paint into nothing.
  for (int Waited = 0; !FVisible && Waited < 5000; Waited += 50) {
    XSync(FX->Dpy, False);
    HandleEvents();
    if (FVisible) break;
    pollfd Connection{ConnectionNumber(FX->Dpy), POLLIN, 0};
    poll(&Connection, 1, 50);
  }
  Paint(true);
}

// The control is ignored: the whole window is repainted. Three invalidations in one turn post one
// message, since the flag stays set until Paint runs.
void TX11Window::InvalidateControl(TGraphicControl*) {
  if (FPaintPending) return;
  FPaintPending = true;
  Platform::PostMessage(FX->Receiver, PaintMessageNumber, 0, 0);
}

// Paints at once, bypassing the posted message, and only flushes rather than waiting for the
// server.
void TX11Window::RepaintControl(TGraphicControl*) {
  Paint(false);
}

unsigned long TX11Window::WindowId() const {
  return FX->Win;
}

void TX11Window::RemoveControl(TGraphicControl* Control) {
  // Erase-remove drops every copy of the pointer; clearing the capture keeps Pointer from sending
  // a release to a control that is gone.
  FControls.erase(std::remove(FControls.begin(), FControls.end(), Control), FControls.end());
  if (FCaptured == Control) FCaptured = nullptr;
  InvalidateControl(nullptr);
}

void TX11Window::Paint(bool WaitForServer) {
  // Cleared first, so a control that invalidates while it paints gets a fresh message and another
  // Paint.
  FPaintPending = false;
  if (!FVisible || FScreen.Empty()) return;  // the first Expose paints
  // The window's colour first: every control sees what lies under it.
  FScreen.Fill(FColor);
  for (TGraphicControl* Control : FControls) Control->PaintMessage(FScreen);
  // The XImage wraps FScreen's pixels without a copy: 32-bit pad and Width*4 bytes per row, read
  // from ScanLine(0) on.
  XImage* Image =
      XCreateImage(FX->Dpy, FX->Vis, 24, ZPixmap, 0, reinterpret_cast<char*>(FScreen.ScanLine(0)),
                   static_cast<unsigned>(FScreen.Width()), static_cast<unsigned>(FScreen.Height()),
                   32, FScreen.Width() * 4);
  if (Image != nullptr) {
    // Xlib then reads each 4-byte pixel least significant byte first.
    Image->byte_order = LSBFirst;
    XPutImage(FX->Dpy, FX->Win, FX->Gc, Image, 0, 0, 0, 0, static_cast<unsigned>(FScreen.Width()),
              static_cast<unsigned>(FScreen.Height()));
    Image->data = nullptr;  // the pixels are the window's picture, not Xlib's to free
    XDestroyImage(Image);
  }
  // XSync waits until the server has drawn the image; XFlush only sends the request.
  if (WaitForServer) {
    XSync(FX->Dpy, False);
  } else {
    XFlush(FX->Dpy);
  }
  // Replies read while syncing may have brought events along: serve them now, as poll will
  // not report what Xlib already read.
  if (XPending(FX->Dpy) > 0) HandleEvents();
}

void TX11Window::HandleEvents() {
  while (XPending(FX->Dpy) > 0) {
    XEvent Event;
    XNextEvent(FX->Dpy, &Event);
    // Only the last Expose of a series (count 0) counts; the first one also marks the window
    // visible, which allows Paint to draw.
    if (Event.type == Expose && Event.xexpose.count == 0) {
      FVisible = true;
      InvalidateControl(nullptr);
    } else if (Event.type == ConfigureNotify) {
      // ConfigureNotify also comes for moves; only a change of size resizes the picture and
      // repaints.
      if (Event.xconfigure.width != FScreen.Width() ||
          Event.xconfigure.height != FScreen.Height()) {
        FScreen.SetSize(Event.xconfigure.width, Event.xconfigure.height);
        InvalidateControl(nullptr);
      }
    } else if (Event.type == MotionNotify) {
      Pointer(MotionNotify, Event.xmotion.x, Event.xmotion.y, Event.xmotion.state, 0);
    } else if (Event.type == ButtonPress || Event.type == ButtonRelease) {
      Pointer(Event.type, Event.xbutton.x, Event.xbutton.y, Event.xbutton.state,
              Event.xbutton.button);
    } else if (Event.type == ClientMessage &&
               static_cast<Atom>(Event.xclient.data.l[0]) == FX->DeleteWindow) {
      // The window stays open unless OnClose closes it.
      if (OnClose) OnClose();
    }
  }
}

TGraphicControl* TX11Window::ControlAt(int X, int Y) const {
  // Searched from the end because later controls paint on top. The rectangle is half-open: Left 10
  // and Width 20 hold X from 10 to 29.
  for (auto It = FControls.rbegin(); It != FControls.rend(); ++It) {
    TGraphicControl* Control = *It;
    if (X >= Control->Left() && X < Control->Left() + Control->Width() && Y >= Control->Top() &&
        Y < Control->Top() + Control->Height())
      return Control;
  }
  return nullptr;
}

void TX11Window::ShowCursor(TCursor Shape) {
  // The cached shape avoids an X request on every pointer move over the same control.
  if (Shape == FShownCursor) return;
  FShownCursor = Shape;
  // Undefining lets the window show its parent's pointer.
  if (Shape == crDefault) {
    XUndefineCursor(FX->Dpy, FX->Win);
    return;
  }
  Cursor& Made = FX->Shapes[Shape];
  if (Made == 0) {
    if (Shape == crNone) {
      // An invisible pointer: a cursor of one clear pixel.
      static const char Clear[1] = {0};
      // A 1x1 bitmap of zero bits serves as both source and mask; a zero mask bit draws nothing,
      // so the pointer disappears.
      Pixmap Empty = XCreateBitmapFromData(FX->Dpy, FX->Win, Clear, 1, 1);
      XColor Black{};
      Made = XCreatePixmapCursor(FX->Dpy, Empty, Empty, &Black, &Black, 0, 0);
      XFreePixmap(FX->Dpy, Empty);
    } else {
      // Indexed directly by the TCursor value, so the order must follow the enumeration.
      static constexpr unsigned Fonts[] = {XC_left_ptr,  XC_left_ptr,       XC_left_ptr,
                                           XC_crosshair, XC_xterm,          XC_watch,
                                           XC_hand2,     XC_question_arrow, XC_fleur};
      Made = XCreateFontCursor(FX->Dpy, Fonts[Shape]);
    }
  }
  XDefineCursor(FX->Dpy, FX->Win, Made);
  XFlush(FX->Dpy);
}

// One pointer event: the control under the pointer (or the one holding the pointer since a
// button was pressed on it) gets it in its own coordinates.
void TX11Window::Pointer(int Type, int X, int Y, unsigned State, unsigned Button) {
  // In an X button event, state holds the buttons down before it: a press does not include its own
  // button, a release still does.
  TShiftState Shift = 0;
  if (State & ShiftMask) Shift |= ssShift;
  if (State & ControlMask) Shift |= ssCtrl;
  if (State & Mod1Mask) Shift |= ssAlt;
  if (State & Button1Mask) Shift |= ssLeft;
  if (State & Button2Mask) Shift |= ssMiddle;
  if (State & Button3Mask) Shift |= ssRight;
  TGraphicControl* Under = ControlAt(X, Y);
  TGraphicControl* Target = FCaptured != nullptr ? FCaptured : Under;
  if (Type == MotionNotify) {
    // The shape follows the control under the pointer even while another holds the capture.
    ShowCursor(Under != nullptr ? Under->Cursor() : crDefault);
    if (Target != nullptr) Target->MouseMoveMessage(Shift, X - Target->Left(), Y - Target->Top());
    return;
  }
  // Buttons 4 and up are the wheel and extra buttons: no button events for them.
  if (Button < Button1 || Button > Button3) return;
  // X buttons 1, 2 and 3 are left, middle and right.
  const TMouseButton Which = Button == Button1 ? mbLeft : Button == Button3 ? mbRight : mbMiddle;
  if (Type == ButtonPress) {
    if (Under == nullptr) return;
    FCaptured = Under;
    Under->MouseDownMessage(Which, Shift, X - Under->Left(), Y - Under->Top());
    return;
  }
  if (Target == nullptr) return;
  // The capture is cleared before the handler runs, so the handler may remove or add controls.
  // Pressing on A and releasing over B sends A the release in A's coordinates and no click.
  FCaptured = nullptr;
  Target->MouseUpMessage(Which, Shift, X - Target->Left(), Y - Target->Top());
  // The control may have gone during its event: click only one still placed here.
  if (Which == mbLeft && Under == Target &&
      std::find(FControls.begin(), FControls.end(), Target) != FControls.end())
    Target->ClickMessage();
}

}  // namespace Orvanta
