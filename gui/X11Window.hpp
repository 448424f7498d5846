// A top-level X11 window that holds graphic controls (TGIFImage among them): it keeps a
// picture of the whole window, paints its colour and then each control into it, and puts it
// on the screen. Its X connection and repaints are served by the thread's event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../framework/Controls.hpp"
#include "../framework/Graphics.hpp"

namespace Orvanta {

class TX11Window : public TControlParent {
 public:
  // Opens a Width x Height window filled with Color on the display DISPLAY names. Raises
  // Exception when the display cannot be opened or has no 24-bit true-colour visual.
  TX11Window(int Width, int Height, TColor Color, const std::string& Title);
  ~TX11Window() override;
  TX11Window(const TX11Window&) = delete;
  TX11Window& operator=(const TX11Window&) = delete;

  int Width() const { return FScreen.Width(); }
  int Height() const { return FScreen.Height(); }

  // Places Control on the window (it paints over the controls added before it).
  void AddControl(TGraphicControl* Control);
  // Maps the window; it paints when the server says it is visible.
  void Show();
  // Paints every control now and waits until the server has drawn it (waiting first, a few
  // seconds at most, for a window just shown to be on the screen).
  void PaintNow();
  // Called when the user closes the window.
  std::function<void()> OnClose;

  // The X window's id, for programs that talk to the server about it themselves.
  unsigned long WindowId() const;
  // The pointer shape the window shows now: that of the control under the pointer.
  TCursor ShownCursor() const { return FShownCursor; }

  void InvalidateControl(TGraphicControl* Control) override;
  void RepaintControl(TGraphicControl* Control) override;
  void RemoveControl(TGraphicControl* Control) override;

 private:
  struct TConnection;  // the Xlib side, kept out of this header
  void Paint(bool WaitForServer);
  void HandleEvents();
  // The topmost control whose rectangle holds the point, or null.
  TGraphicControl* ControlAt(int X, int Y) const;
  void ShowCursor(TCursor Cursor);
  void Pointer(int Type, int X, int Y, unsigned State, unsigned Button);

  std::unique_ptr<TConnection> FX;
  TBitmap FScreen;
  TColor FColor;
  std::vector<TGraphicControl*> FControls;
  bool FPaintPending = false;
  bool FVisible = false;
  // The control a held button was pressed on: it gets the moves and the release.
  TGraphicControl* FCaptured = nullptr;
  TCursor FShownCursor = crDefault;
};

}  // namespace Orvanta
