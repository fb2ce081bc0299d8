#pragma once
// The desktop's system services as the commands reach them: the clipboard, default
// applications, opening files and terminals, printing and the Trash of the platform layer.

#include "platform/clipboard.hpp"
#include "platform/default_apps.hpp"
#include "platform/opener.hpp"
#include "platform/page_printer.hpp"
#include "platform/terminal.hpp"
#include "platform/trash.hpp"
