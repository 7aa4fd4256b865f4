// The identity of one stand-in library, chosen when the library is built.
#include "standin_config.h"

#ifdef STANDIN_GPU
const SiIdentity g_siIdentity = {true, "tarnix", "TARNIX_", "Tarnix"};
#else
const SiIdentity g_siIdentity = {false, "quellor", "QUELLOR_", "Quellor"};
#endif
