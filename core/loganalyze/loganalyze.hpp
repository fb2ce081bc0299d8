#pragma once
// The log analyzer: line formats and their detection, the pipeline under every log run, and
// the two runs on it (an analysis to a report, a filter streaming the matching lines). The rest
// of the code includes this header, not the modules behind it.

#include "core/loganalyze/formats.hpp"
#include "core/loganalyze/pipeline.hpp"
#include "core/loganalyze/run.hpp"
