// What the shared deflate decoder (package/format/inflate_core.h) needs and gives: the size of
// its window, which fixes the window a package is deflated with, and its verdicts. Both
// are the inflate seam's (platform/inflate_stream.h), which every inflater of the
// installer keeps to; relpack's decoder keeps to them too.
#pragma once
#include <stdint.h>

#include "platform/inflate_stream.h"
