#pragma once
// Line breaks in byte ranges under the large-file rules: LF and CR read as units of the
// encoding (UTF-16 units only at even distances from the data start), CR LF one break.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/largefile/file.hpp"

namespace vl::largefile {

// What walking one chunk gives the indexer.
struct ChunkWalk {
    std::uint64_t breaks = 0;           // running count, carried in
    std::uint64_t last_checkpoint = 0;  // byte offset of the last checkpoint, carried in
    std::uint64_t end = 0;              // the chunk end, moved past a CR LF that straddles it
    bool pending_cr = false;            // the last break is a CR whose next unit was not read
    std::vector<Checkpoint> noted;
};

// Counts the breaks that start in data[from, to), where data[0] lies at file offset t and
// holds look-ahead bytes past `to`. Notes a checkpoint every kCheckpointLines breaks or
// kCheckpointBytes bytes.
void index_chunk(std::string_view data, std::size_t from, std::size_t to, std::uint64_t t,
                 const Layout& layout, ChunkWalk& walk);

// True when the unit starting at data[u] is the break unit `which` ('\n' or '\r').
bool is_break_unit(std::string_view data, std::size_t u, BreakKind kind, char which);

}  // namespace vl::largefile
