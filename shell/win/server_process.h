// vantri-server.exe as the shell's hidden child: started from the shell's own folder with
// no arguments, standard input from NUL, standard output and error into one pipe, and
// held by a job object that kills it when the job's handle closes (so also when the shell
// dies). The reader thread reads the pipe in blocks of 4,096 bytes into the output tail,
// scans for the access link until it is found, and reports the link once and the end of
// the output once unless the shell is closing. Until the link is found it also notes each
// block in the start's silence clock (StartupSilence) and follows the lines of the start's
// long steps and of a restore the server carries out first (StartupWatch), reporting each
// change.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include <windows.h>

#include "output_tail.h"
#include "startup_timeout.h"
#include "startup_watch.h"

namespace vantri::shell {

class ServerProcess {
public:
    struct Callbacks {
        std::function<void(std::string link)> on_link;  // on the reader thread
        std::function<void()> on_end;                   // on the reader thread, not while closing
        std::function<void(StartupProgress)> on_progress;  // on the reader thread
    };

    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess();

    // Starts `<folder>\vantri-server.exe`. On failure the error is the text for the user.
    bool start(const std::wstring& folder, std::string& error);

    bool start_reader(OutputTail& tail, StartupSilence& silence, Callbacks callbacks);

    // The server's exit code; 0 when there is no process or it still runs.
    DWORD exit_code() const;

    // Closes the job (killing the server), terminates the server when it still runs and
    // waits up to 3 s, closes the pipe so the reader ends, and joins the reader.
    void stop();

private:
    static DWORD WINAPI reader_main(void* self);
    void read_output();

    HANDLE process_ = nullptr;
    HANDLE job_ = nullptr;
    HANDLE output_ = nullptr;
    std::atomic<bool> closing_{false};
    HANDLE reader_ = nullptr;
    OutputTail* tail_ = nullptr;
    StartupSilence* silence_ = nullptr;
    Callbacks callbacks_;
};

}  // namespace vantri::shell
