// A visible control without a window of its own: it has a place and size on the window that
// holds it (its parent) and paints itself onto that window's picture. The window side is an
// interface, so that controls stay in the core and only a program that opens windows loads
// the display library.
#pragma once

#include "Classes.hpp"
#include "Graphics.hpp"

namespace Orvanta {

class TGraphicControl;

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

 protected:
  virtual void Paint(TBitmap& Screen) { (void)Screen; }

 private:
  int FLeft = 0;
  int FTop = 0;
  int FWidth = 0;
  int FHeight = 0;
  bool FOpaque = false;
  TControlParent* FParent = nullptr;
};

}  // namespace Orvanta
