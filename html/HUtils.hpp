// Unit HUtils: components that write HTML through the current engine, and the cookie
// component.
#pragma once

#include "../engine/HttpCookie.hpp"
#include "../engine/HttpEng.hpp"
#include "FormInputs.hpp"
#include "PageSkeleton.hpp"
#include "TextFilters.hpp"
