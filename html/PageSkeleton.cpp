/*
 * Writes one HTML page frame through the engine: the document, the head with an optional refresh
 * and the title, the body tag, and the closing tags. The two events fill the head and the body in
 * between. The body colours sit in an owned TBodyColors that SetColors copies into.
 */
#include "PageSkeleton.hpp"

#include "ComponentEngine.hpp"

namespace Orvanta {

void TBodyColors::Assign(const TPersistent* Source) {
  // A source that is not a TBodyColors goes to TPersistent::Assign.
  if (const auto* Other = dynamic_cast<const TBodyColors*>(Source)) {
    BackGround = Other->BackGround;
    Text = Other->Text;
    Link = Other->Link;
    VisitedLink = Other->VisitedLink;
    ActiveLink = Other->ActiveLink;
    return;
  }
  TPersistent::Assign(Source);
}

THttpMaster::THttpMaster(TComponent* AOwner)
    : TGeneralHttpComponent(AOwner), FColors(std::make_unique<TBodyColors>()) {}

THttpMaster::~THttpMaster() = default;

void THttpMaster::SetColors(const TBodyColors* Value) {
  FColors->Assign(Value);
}

void THttpMaster::Put() {
  THttpEngine& Engine = ComponentEngine(*this);
  Engine.PutLine("<HTML>");
  Engine.PutLine(HeadOptions.empty() ? "<HEAD>" : "<HEAD " + HeadOptions + ">");
  // The page asks for the same script and query again. For example, 30 seconds with path /cgi/shop
  // and query a=1 gives CONTENT="30; URL=/cgi/shop?a=1".
  if (RefreshInterval > 0) {
    std::string Refresh = "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"" +
                          std::to_string(RefreshInterval) + "; URL=" + Engine.GetExecutablePath();
    const std::string Query = Engine.GetQueryString();
    if (!Query.empty()) Refresh += "?" + Query;
    Engine.PutLine(Refresh + "\">");
  }
  Engine.PutLine("<TITLE>" + Title + "</TITLE>");
  // Writes inside HEAD, after TITLE and before the head closes.
  if (OnHtmlHead) OnHtmlHead();
  Engine.PutLine("</HEAD>");
  Engine.PutLine(BodyTag());
  if (OnHtmlBody) OnHtmlBody();
  Engine.PutLine("</BODY>");
  Engine.PutLine("</HTML>");
  // After the closing HTML tag, not inside the body: browsers still show it.
  if (!Address.empty()) Engine.PutLine("<ADDRESS>" + Address + "</ADDRESS>");
}

std::string THttpMaster::BodyTag() const {
  std::string Tag = "<BODY";
  if (!Background.empty()) Tag += " BACKGROUND=\"" + Background + "\"";
  // The attributes appear in this fixed order, and a colour equal to clNone is left out.
  const std::pair<const char*, TColor> Attributes[] = {{" BGCOLOR=", FColors->BackGround},
                                                       {" TEXT=", FColors->Text},
                                                       {" LINK=", FColors->Link},
                                                       {" VLINK=", FColors->VisitedLink},
                                                       {" ALINK=", FColors->ActiveLink}};
  for (const auto& [Attribute, Color] : Attributes)
    if (Color != clNone) Tag += Attribute + WWWColor(Color);
  // The raw options come last, after the background and the colours.
  if (!BodyOptions.empty()) Tag += " " + BodyOptions;
  return Tag + ">";
}

}  // namespace Orvanta
