/*
 * Carries out the windowless control: it stores its bounds, asks its parent to repaint or forget
 * it, and fires each mouse and click event only when a handler is set.
 */
#include "Controls.hpp"

#include <algorithm>

namespace Orvanta {

TGraphicControl::~TGraphicControl() {
  // The parent forgets the control before it is gone.
  if (FParent != nullptr) FParent->RemoveControl(this);
}

void TGraphicControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  FLeft = ALeft;
  FTop = ATop;
  // SetBounds(5, 5, -10, 20) gives a 0 by 20 control.
  FWidth = std::max(AWidth, 0);
  FHeight = std::max(AHeight, 0);
  Invalidate();
}

void TGraphicControl::Invalidate() {
  if (FParent != nullptr) FParent->InvalidateControl(this);
}

void TGraphicControl::RePaint() {
  if (FParent != nullptr) FParent->RepaintControl(this);
}

void TGraphicControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TGraphicControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

void TGraphicControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TGraphicControl::Click() {
  if (OnClick) OnClick(this);
}

}  // namespace Orvanta
