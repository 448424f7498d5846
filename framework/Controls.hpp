// A visible control without a window of its own: it has a place and size on the window that
// holds it (its parent) and paints itself onto that window's picture. The window side is an
// interface, so that controls stay in the core and only a program that opens windows loads
// the display library.
#pragma once

#include <functional>

#include "Classes.hpp"
#include "Graphics.hpp"

namespace Orvanta {

class TGraphicControl;

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// Keys and buttons held during a mouse event, as a set of these bits.
using TShiftState = unsigned;
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32;

using TNotifyEvent = std::function<void(TObject* Sender)>;
// X and Y are relative to the control's top left corner.
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;

// The mouse pointer's shape over a control; crDefault leaves the window's own.
enum TCursor {
  crDefault,
  crNone,
  crArrow,
  crCross,
  crIBeam,
  crHourGlass,
  crHandPoint,
  crHelp,
  crSizeAll
};

// What a control asks of the window it is placed on.
class TControlParent {
 public:
  virtual ~TControlParent() = default;
  // Paint the control again soon (from the event loop).
  virtual void InvalidateControl(TGraphicControl* Control) = 0;
  // Paint the control now.
  virtual void RepaintControl(TGraphicControl* Control) = 0;
  // The control goes away: forget it.
  virtual void RemoveControl(TGraphicControl* Control) = 0;
};

class TGraphicControl : public TComponent {
 public:
  explicit TGraphicControl(TComponent* AOwner) : TComponent(AOwner) {}
  ~TGraphicControl() override;

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Moves and resizes the control (negative sizes count as 0) and repaints it.
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

  TControlParent* Parent() const { return FParent; }
  void SetParent(TControlParent* AParent) { FParent = AParent; }

  // The control paints every pixel of its rectangle: the window need not paint under it.
  bool Opaque() const { return FOpaque; }
  void SetOpaque(bool Value) { FOpaque = Value; }

  // Asks the parent to paint the control soon; nothing without a parent.
  void Invalidate();
  // Paints the control at once through its parent; nothing without a parent.
  virtual void RePaint();

  // The paint message: the window's picture Screen holds what lies under the control; the
  // control paints its rectangle (Left, Top, Width, Height) of it. Calls Paint.
  virtual void PaintMessage(TBitmap& Screen) { Paint(Screen); }

  // The pointer's shape while it is over the control.
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor Value) { FCursor = Value; }

  // Mouse events, fired by the window the control is placed on: a button pressed or released
  // over the control (a release goes to the control the button was pressed on), the pointer
  // moving over it (or anywhere while a button pressed on it is held), and a click: the left
  // button pressed and released over the control.
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TNotifyEvent OnClick;

  // The mouse messages, as the window delivers them; each calls the matching method below.
  virtual void MouseDownMessage(TMouseButton Button, TShiftState Shift, int X, int Y) {
    MouseDown(Button, Shift, X, Y);
  }
  virtual void MouseUpMessage(TMouseButton Button, TShiftState Shift, int X, int Y) {
    MouseUp(Button, Shift, X, Y);
  }
  virtual void MouseMoveMessage(TShiftState Shift, int X, int Y) { MouseMove(Shift, X, Y); }
  virtual void ClickMessage() { Click(); }

 protected:
  virtual void Paint(TBitmap& Screen) { (void)Screen; }
  // Fire the events of the same names.
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void Click();

 private:
  int FLeft = 0;
  int FTop = 0;
  int FWidth = 0;
  int FHeight = 0;
  bool FOpaque = false;
  TCursor FCursor = crDefault;
  TControlParent* FParent = nullptr;
};

}  // namespace Orvanta
