// Declarations of the stand-in's entry points, one per filled dispatch slot.
#pragma once

#include "standin_cl.h"

#include <type_traits>

#define SI_API(Name) std::remove_pointer_t<decltype(cl_icd_dispatch::cl##Name)> Si##Name;
#include "standin_api.inc"
