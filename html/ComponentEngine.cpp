/*
 * Finds the calling thread's HTTP engine for a component, naming it in the error, and replaces the
 * five HTML-significant characters in visitor text.
 */
#include "ComponentEngine.hpp"

namespace Orvanta {

THttpEngine& ComponentEngine(const TComponent& Component) {
  return RequireCurrentHttpEngine(Component.Name());
}

// A single pass into a new string; "a<b" becomes "a&lt;b".
std::string HtmlEscape(const std::string& S) {
  std::string Result;
  Result.reserve(S.size());
  for (char C : S) {
    switch (C) {
      case '&':
        Result += "&amp;";
        break;
      case '"':
        Result += "&quot;";
        break;
      case '<':
        Result += "&lt;";
        break;
      case '>':
        Result += "&gt;";
        break;
      case '\'':  // an attribute written in single quotes ends at one
        Result += "&#39;";
        break;
      default:
        Result += C;
    }
  }
  return Result;
}

}  // namespace Orvanta
