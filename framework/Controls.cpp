#include "Controls.hpp"

#include <algorithm>

namespace Orvanta {

TGraphicControl::~TGraphicControl() {
  if (FParent != nullptr) FParent->RemoveControl(this);
}

void TGraphicControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  FLeft = ALeft;
  FTop = ATop;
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

}  // namespace Orvanta
