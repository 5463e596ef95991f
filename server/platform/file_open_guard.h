// SQLite's opening of files, made never to wait on what is not a file. SQLite's default
// file-system layer opens every file through one system call that a program may replace
// ("open" on POSIX, "CreateFileW" on Windows). The replacement given here opens without
// waiting (POSIX: with O_NONBLOCK, which it clears again before the file is used, so the
// open of a pipe that nobody writes returns at once) and then checks what it opened: a
// regular file or a folder (POSIX, where SQLite opens folders to flush them) goes on to
// SQLite; a pipe, socket or device is closed and the open fails, so SQLite cannot open it
// (SQLITE_CANTOPEN) instead of waiting for ever on its first read. "/dev/urandom", which
// SQLite's POSIX layer reads for its randomness, is let through.
#pragma once

namespace vantri::platform {

using SystemCall = void (*)();

// The name of the system call to replace.
const char* file_open_call_name();

// The replacement of `original` (SQLite's current call of that name, which it calls). To
// be installed once, before SQLite opens anything.
SystemCall guarded_file_open(SystemCall original);

}  // namespace vantri::platform
