#pragma once
// Files too large for the editor: opened by handle, their lines indexed in the background, any
// range of lines read back, and matches found window by window. The rest of the code includes
// this header, not the modules behind it.

#include "core/largefile/file.hpp"
#include "core/largefile/search.hpp"
