// The whole life of the vantri-server process: start-up, serving and stopping.
// run_server returns the process exit status; main() only forwards to it.
#pragma once

namespace vantri {

int run_server(int argc, char** argv);

}  // namespace vantri
