#pragma once
// The HTTP client's pure part: the request record with its checks and the curl configuration it
// becomes, and the response record read from a finished curl run. Running curl is the
// application's matter. The rest of the code includes this header, not the modules behind it.

#include "core/http/request.hpp"
#include "core/http/response.hpp"
