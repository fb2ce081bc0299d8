#pragma once
// Incremental UTF-8 decoding of process and terminal output: reads end anywhere, so a
// character split between two reads is held back and delivered whole with the next one.

#include <string>
#include <string_view>

namespace vl::process {

class Utf8Decoder {
  public:
    // Ill-formed sequences become one U+FFFD per maximal subpart (as the WHATWG decoder
    // does); an incomplete sequence at the very end is kept for the next call.
    std::string push(std::string_view bytes);
    // The same, appended to `out`, so that a caller can reuse one buffer.
    void push_into(std::string& out, std::string_view bytes);
    // Decodes what is still held (an incomplete sequence gives one U+FFFD) and clears it.
    std::string finish();

  private:
    std::string joined_;  // kept for its capacity
    char pending_[3] = {};
    std::size_t pending_size_ = 0;
};

}  // namespace vl::process
