#pragma once
// The process entry of the desktop editor: command line, instance decision, hand-over,
// set-up, the window and the event loop. Returns the exit code.

namespace vl::app {

int run(int argc, char** argv);

}  // namespace vl::app
