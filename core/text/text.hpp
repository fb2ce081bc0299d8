#pragma once
// Text: character encodings (detection, decoding and encoding, the catalogue of names), line
// endings and line breaks, and reading and saving documents. The rest of the code includes
// this header, not the modules behind it.

#include "core/text/doc_io.hpp"
#include "core/text/encoding.hpp"
#include "core/text/encoding_catalogue.hpp"
#include "core/text/eol.hpp"
#include "core/text/line_breaks.hpp"
