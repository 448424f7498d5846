// The engine an HTML output component writes through, and HTML coding of visitor input.
// Internal to the html folder.
#pragma once

#include <string>

#include "../engine/HttpEng.hpp"

namespace Orvanta {

// The calling thread's current engine. Without one, raises Exception with the component's
// name and ": No CurrentHttpEngine Assigned" instead of writing through a null engine.
THttpEngine& ComponentEngine(const TComponent& Component);

// S with the characters that end an attribute value or start markup ("&", double and single
// quote, "<", ">") written as character references. Used for text the visitor submitted, which a
// component writes back into the page: without it a double quote cuts the value short and
// the visitor's text becomes markup. Other bytes stay as they are, so the browser sends the
// same bytes again whatever the page's character set.
std::string HtmlEscape(const std::string& S);

}  // namespace Orvanta
