// Release of host-side descriptor objects, which the host allocates zero-filled.
#pragma once

extern "C" void zrFree(void* object);
