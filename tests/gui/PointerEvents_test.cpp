// Mouse events on a real X server (Xvfb, started and stopped here): pointer events sent to a
// window reach the topmost control under the pointer, in its own coordinates; a control a
// button was pressed on keeps the pointer until the release; a click needs press and release
// over the same control; the pointer takes the shape of the control under it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "framework/Controls.hpp"
#include "gui/X11Window.hpp"
#include "platform/EventLoop.hpp"
#include "support/BackgroundProcess.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with names in the headers above.
#include <X11/Xlib.h>

using namespace Orvanta;

namespace {

// Serves the thread's event loop until Done holds, for five seconds at most.
bool ServeUntil(const std::function<bool()>& Done) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > Deadline) return false;
    Platform::WaitMessage(50);
    Platform::ProcessMessages();
  }
  return true;
}

// Sends a pointer event to the window over a connection of the test's own, as another client
// (or the server, for a real mouse) would.
void Send(Display* Dpy, unsigned long Window, int Type, int X, int Y, unsigned Button = 0,
          unsigned State = 0) {
  XEvent Event{};
  Event.type = Type;
  if (Type == MotionNotify) {
    Event.xmotion = {MotionNotify, 0,   True, Dpy, Window, 0, 0, CurrentTime, X, Y, X, Y, State,
                     NotifyNormal, True};
  } else {
    Event.xbutton = {Type, 0, True, Dpy, Window, 0,      0,   CurrentTime,
                     X,    Y, X,    Y,   State,  Button, True};
  }
  const long Mask = Type == MotionNotify  ? PointerMotionMask
                    : Type == ButtonPress ? ButtonPressMask
                                          : ButtonReleaseMask;
  XSendEvent(Dpy, Window, False, Mask, &Event);
  XFlush(Dpy);
}

}  // namespace

TEST(PointerEvents, ReachTheControlUnderThePointer) {
  if (std::string(ORVANTA_TEST_XVFB).empty()) {
    GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
  }
  OrvantaTest::BackgroundProcess Server(
      ORVANTA_TEST_XVFB, {"-displayfd", "1", "-screen", "0", "64x48x24", "-nolisten", "tcp"}, {});
  std::string Number;
  ASSERT_TRUE(Server.ReadLine(Number, 20000)) << "Xvfb did not start";
  setenv("DISPLAY", (":" + Number).c_str(), 1);

  TX11Window Window(60, 40, RGB(0, 0, 0), "pointer");
  // Below: a wide control; above it, overlapping its right part: a small one.
  TGraphicControl Wide(nullptr), Small(nullptr);
  Wide.SetBounds(0, 0, 50, 30);
  Small.SetBounds(30, 10, 20, 20);
  Wide.SetCursor(crCross);
  Small.SetCursor(crHandPoint);
  Window.AddControl(&Wide);
  Window.AddControl(&Small);
  Window.Show();
  Window.PaintNow();

  std::string Log;
  auto Record = [&Log](const char* Who) {
    return [&Log, Who](TObject*, TMouseButton Button, TShiftState Shift, int X, int Y) {
      Log += std::string(Who) + (Button == mbLeft ? " left " : " other ") + std::to_string(X) +
             "," + std::to_string(Y) + ((Shift & ssShift) ? " shift" : "") + ";";
    };
  };
  Wide.OnMouseDown = Record("wide down");
  Wide.OnMouseUp = Record("wide up");
  Small.OnMouseDown = Record("small down");
  Small.OnMouseUp = Record("small up");
  Wide.OnMouseMove = [&Log](TObject*, TShiftState, int X, int Y) {
    Log += "wide move " + std::to_string(X) + "," + std::to_string(Y) + ";";
  };
  Small.OnMouseMove = [&Log](TObject*, TShiftState, int X, int Y) {
    Log += "small move " + std::to_string(X) + "," + std::to_string(Y) + ";";
  };
  Wide.OnClick = [&Log](TObject*) { Log += "wide click;"; };
  Small.OnClick = [&Log](TObject*) { Log += "small click;"; };

  Display* Test = XOpenDisplay(nullptr);
  ASSERT_NE(Test, nullptr);
  const unsigned long Id = Window.WindowId();
  auto Expect = [&](const std::string& Want) {
    EXPECT_TRUE(ServeUntil([&] { return Log.size() >= Want.size(); })) << Log;
    EXPECT_EQ(Log, Want);
    Log.clear();
  };

  // Moves: each control in its own coordinates, the pointer's shape following.
  Send(Test, Id, MotionNotify, 5, 6);
  Expect("wide move 5,6;");
  EXPECT_EQ(Window.ShownCursor(), crCross);
  Send(Test, Id, MotionNotify, 35, 12);
  Expect("small move 5,2;");
  EXPECT_EQ(Window.ShownCursor(), crHandPoint);
  Send(Test, Id, MotionNotify, 55, 35);  // over no control: no event, the window's own shape
  Send(Test, Id, MotionNotify, 1, 1);
  Expect("wide move 1,1;");
  Send(Test, Id, MotionNotify, 55, 35);
  ASSERT_TRUE(ServeUntil([&] { return Window.ShownCursor() == crDefault; }));
  EXPECT_EQ(Log, "");

  // A click: press and release over the same control, with the shift key held.
  Send(Test, Id, ButtonPress, 40, 20, Button1, ShiftMask);
  Send(Test, Id, ButtonRelease, 41, 21, Button1, ShiftMask | Button1Mask);
  Expect("small down left 10,10 shift;small up left 11,11 shift;small click;");

  // Pressed on the wide control, moved and released over the small one: the wide control keeps
  // the pointer, and there is no click.
  Send(Test, Id, ButtonPress, 10, 10, Button1);
  Send(Test, Id, MotionNotify, 35, 15, 0, Button1Mask);
  Send(Test, Id, ButtonRelease, 35, 15, Button1, Button1Mask);
  Expect("wide down left 10,10;wide move 35,15;wide up left 35,15;");

  // The right button: down and up, but no click; the wheel gives no button events.
  Send(Test, Id, ButtonPress, 5, 5, Button3);
  Send(Test, Id, ButtonPress, 5, 5, Button4);
  Send(Test, Id, ButtonRelease, 5, 5, Button4);
  Send(Test, Id, ButtonRelease, 5, 5, Button3);
  Expect("wide down other 5,5;wide up other 5,5;");
  XCloseDisplay(Test);
}
