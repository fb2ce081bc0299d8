#pragma once
// The plugin store's back end and the installed plugins: the plugins' folders, the network
// fetch's pure part, the signed registry index and its signature, the package checks (member
// names, manifest, checksum), the zip reading and staging of a package, the installs waiting
// for the user's answer, and the commit with its rollback. The rest of the code includes this
// header, not the modules behind it.

#include "core/store/checksum.hpp"
#include "core/store/commit.hpp"
#include "core/store/entry_names.hpp"
#include "core/store/errors.hpp"
#include "core/store/index.hpp"
#include "core/store/location.hpp"
#include "core/store/manifest.hpp"
#include "core/store/minisign.hpp"
#include "core/store/pending.hpp"
#include "core/store/plugin_fetch.hpp"
#include "core/store/plugins.hpp"
#include "core/store/stage.hpp"
#include "core/store/staging.hpp"
#include "core/store/zip.hpp"
