#include "X11Window.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>

#include "../framework/SysUtils.hpp"
#include "../platform/EventLoop.hpp"

namespace Orvanta {

struct TX11Window::TConnection {
  Display* Dpy = nullptr;
  Window Win = 0;
  GC Gc = nullptr;
  Visual* Vis = nullptr;
  Atom DeleteWindow = 0;
  Platform::WatchId Watch = 0;
  Platform::HWND Receiver = 0;  // repaints are posted here, so that many requests make one
};

namespace {
constexpr unsigned PaintMessageNumber = Platform::WM_USER + 1;
}

TX11Window::TX11Window(int Width, int Height, TColor Color, const std::string& Title)
    : FX(std::make_unique<TConnection>()), FColor(Color) {
  FScreen.SetSize(Width, Height);
  FX->Dpy = XOpenDisplay(nullptr);
  if (FX->Dpy == nullptr) throw Exception("TX11Window: cannot open the X display");
  const int Screen = DefaultScreen(FX->Dpy);
  XVisualInfo Wanted{};
  Wanted.screen = Screen;
  Wanted.depth = 24;
  Wanted.c_class = TrueColor;
  int Count = 0;
  XVisualInfo* Found = XGetVisualInfo(FX->Dpy, VisualScreenMask | VisualDepthMask | VisualClassMask,
                                      &Wanted, &Count);
  // The window's pixels are put as they are kept: 0x00RRGGBB in 32-bit units.
  const bool Usable = Found != nullptr && Count > 0 && Found->red_mask == 0xFF0000 &&
                      Found->green_mask == 0xFF00 && Found->blue_mask == 0xFF;
  if (Usable) FX->Vis = Found->visual;
  if (Found) XFree(Found);
  if (!Usable) {
    XCloseDisplay(FX->Dpy);
    throw Exception("TX11Window: the display has no 24-bit true-colour visual");
  }
  XSetWindowAttributes Attributes{};
  Attributes.background_pixel = PixelOf(Color);
  Attributes.border_pixel = 0;
  Attributes.colormap = XCreateColormap(FX->Dpy, RootWindow(FX->Dpy, Screen), FX->Vis, AllocNone);
  Attributes.event_mask = ExposureMask | StructureNotifyMask;
  FX->Win = XCreateWindow(FX->Dpy, RootWindow(FX->Dpy, Screen), 0, 0,
                          static_cast<unsigned>(std::max(Width, 1)),
                          static_cast<unsigned>(std::max(Height, 1)), 0, 24, InputOutput, FX->Vis,
                          CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &Attributes);
  XStoreName(FX->Dpy, FX->Win, Title.c_str());
  FX->DeleteWindow = XInternAtom(FX->Dpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(FX->Dpy, FX->Win, &FX->DeleteWindow, 1);
  FX->Gc = XCreateGC(FX->Dpy, FX->Win, 0, nullptr);
  FX->Watch = Platform::WatchFd(ConnectionNumber(FX->Dpy), Platform::FdRead,
                                [this](int, unsigned) { HandleEvents(); });
  FX->Receiver = Platform::AllocateHWnd([this](unsigned Msg, Platform::WPARAM, Platform::LPARAM) {
    if (Msg == PaintMessageNumber && FPaintPending) Paint(false);
    return Platform::LRESULT{0};
  });
}

TX11Window::~TX11Window() {
  for (TGraphicControl* Control : FControls) Control->SetParent(nullptr);
  Platform::DeallocateHWnd(FX->Receiver);
  Platform::UnwatchFd(FX->Watch);
  XFreeGC(FX->Dpy, FX->Gc);
  XDestroyWindow(FX->Dpy, FX->Win);
  XCloseDisplay(FX->Dpy);
}

void TX11Window::AddControl(TGraphicControl* Control) {
  FControls.push_back(Control);
  Control->SetParent(this);
  InvalidateControl(Control);
}

void TX11Window::Show() {
  XMapWindow(FX->Dpy, FX->Win);
  XFlush(FX->Dpy);
}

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

void TX11Window::InvalidateControl(TGraphicControl*) {
  if (FPaintPending) return;
  FPaintPending = true;
  Platform::PostMessage(FX->Receiver, PaintMessageNumber, 0, 0);
}

void TX11Window::RepaintControl(TGraphicControl*) {
  Paint(false);
}

void TX11Window::RemoveControl(TGraphicControl* Control) {
  FControls.erase(std::remove(FControls.begin(), FControls.end(), Control), FControls.end());
  InvalidateControl(nullptr);
}

void TX11Window::Paint(bool WaitForServer) {
  FPaintPending = false;
  if (!FVisible || FScreen.Empty()) return;  // the first Expose paints
  // The window's colour first: every control sees what lies under it.
  FScreen.Fill(FColor);
  for (TGraphicControl* Control : FControls) Control->PaintMessage(FScreen);
  XImage* Image =
      XCreateImage(FX->Dpy, FX->Vis, 24, ZPixmap, 0, reinterpret_cast<char*>(FScreen.ScanLine(0)),
                   static_cast<unsigned>(FScreen.Width()), static_cast<unsigned>(FScreen.Height()),
                   32, FScreen.Width() * 4);
  if (Image != nullptr) {
    Image->byte_order = LSBFirst;
    XPutImage(FX->Dpy, FX->Win, FX->Gc, Image, 0, 0, 0, 0, static_cast<unsigned>(FScreen.Width()),
              static_cast<unsigned>(FScreen.Height()));
    Image->data = nullptr;  // the pixels are the window's picture, not Xlib's to free
    XDestroyImage(Image);
  }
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
    if (Event.type == Expose && Event.xexpose.count == 0) {
      FVisible = true;
      InvalidateControl(nullptr);
    } else if (Event.type == ConfigureNotify) {
      if (Event.xconfigure.width != FScreen.Width() ||
          Event.xconfigure.height != FScreen.Height()) {
        FScreen.SetSize(Event.xconfigure.width, Event.xconfigure.height);
        InvalidateControl(nullptr);
      }
    } else if (Event.type == ClientMessage &&
               static_cast<Atom>(Event.xclient.data.l[0]) == FX->DeleteWindow) {
      if (OnClose) OnClose();
    }
  }
}

}  // namespace Orvanta
