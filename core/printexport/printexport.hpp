#pragma once
// Print and export: the checks on the formats the page hands to the clipboard, run before
// anything touches it. The rest of the code includes this header, not the modules behind it.

#include "core/printexport/validate.hpp"
