#pragma once
// The remote files as the commands reach them: the connection pool, uploads and downloads, and
// the keychain interface of the remote-files library.

#include "remote/pool.hpp"
#include "remote/secrets.hpp"
#include "remote/transfers.hpp"
