// Unit HDBUtils: a dataset written as an HTML table, and a field's values as a selection list.
#pragma once

#include "DBGrid.hpp"
#include "DBSelect.hpp"
