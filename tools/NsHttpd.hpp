// The functions of our NSAPI server library that the NSAPI host and its tests call
// themselves; applications bind them by name (most under the "INT" prefix) through the NSAPI
// unit.
#pragma once

#include "frontends/NsapiTypes.hpp"

extern "C" {
pblock* INTpblock_create(int n);
void INTpblock_free(pblock* pb);
pb_param* INTpblock_nvinsert(const char* name, const char* value, pblock* pb);
char* INTpblock_findval(const char* name, pblock* pb);
pb_param* INTpblock_fr(const char* name, pblock* pb, int remove);
pb_param* INTparam_create(const char* name, const char* value);
int INTparam_free(pb_param* pp);
}
