#pragma once
// The remote-file rules that need no network: remote paths, permission texts and names that are
// not UTF-8; the records of sites, listings, keys and progress; the trusted servers and the file
// that keeps them. The clients and the pool are in remote/. The rest of the code includes this
// header, not the modules behind it.

#include "core/remote/known_hosts.hpp"
#include "core/remote/known_hosts_file.hpp"
#include "core/remote/path.hpp"
#include "core/remote/types.hpp"
