// THttpMaster writes the frame of one HTML page (document, head, optional refresh, title,
// body tag with colours, closing tags) and lets the application fill head and body from two
// events. TBodyColors holds the five body colours. Part of unit HUtils.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "../engine/HttpEng.hpp"
#include "../framework/Graphics.hpp"

namespace Orvanta {

// The colours of a page's BODY tag; clNone (the default) writes no attribute.
class TBodyColors : public TPersistent {
 public:
  TColor BackGround = clNone;   // BGCOLOR
  TColor Text = clNone;         // TEXT
  TColor Link = clNone;         // LINK
  TColor VisitedLink = clNone;  // VLINK
  TColor ActiveLink = clNone;   // ALINK

  // Copies the five colours of another TBodyColors.
  void Assign(const TPersistent* Source) override;
};

// Fired inside the HEAD element, after the title.
using THtmlHeadEvent = std::function<void()>;
// Fired inside the BODY element.
using THtmlBodyEvent = std::function<void()>;

class THttpMaster : public TGeneralHttpComponent {
 public:
  explicit THttpMaster(TComponent* AOwner);
  ~THttpMaster() override;

  std::string Title;        // TITLE text; the element is written even when empty
  std::string HeadOptions;  // raw text inside the opening HEAD tag
  std::string BodyOptions;  // raw text inside the opening BODY tag, after the colours
  std::string Background;   // image of the BODY tag's BACKGROUND attribute
  int RefreshInterval = 0;  // seconds until the browser asks for this script again; <= 0: never
  std::string Address;      // text of an ADDRESS element written after the page
  THtmlHeadEvent OnHtmlHead;
  THtmlBodyEvent OnHtmlBody;

  // The body colours, owned by the component.
  TBodyColors* Colors() const { return FColors.get(); }
  // Copies the colours of Value; the component never keeps Value itself.
  void SetColors(const TBodyColors* Value);

  // Writes the whole page through the current engine. Texts are written as stored (no HTML
  // escaping). An exception from an event leaves the page unfinished and travels on.
  void Put();

 private:
  std::string BodyTag() const;
  std::unique_ptr<TBodyColors> FColors;
};

}  // namespace Orvanta
