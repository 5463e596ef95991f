# Test files the Windows build leaves out, as patterns on their paths below tests/, each
# with the reason it runs on Linux only. docs/windows.md lists them.
set(VANTRI_LINUX_ONLY_TESTS
  # The updater's tests drive the GTK program's page and check the detached installer
  # start with POSIX calls (a FIFO, the session id); the Windows updater's calls are
  # tested under Wine by tests/shell/win_shell_test.py (Updater).
  "unit/shell_updater/.*"
  # The POSIX facilities' own tests: pipes, signals, descriptor inheritance, file modes.
  "unit/platform/platform_test\\.cpp"
  "unit/platform/owner_only_file_test\\.cpp"
  "unit/app/stop_signal_test\\.cpp"
  "unit/update/process_runner_test\\.cpp"
  # Disk-full faults come from a size-limited tmpfs mount and the Linux error numbers.
  "unit/core/disk_full_test\\.cpp"
  "process/disk_full_test\\.cpp"
  # libfaketime, preloaded with LD_PRELOAD, moves the server's clock back.
  "process/clock_back_test\\.cpp"
  # The program that holds the database open beside a restore is Python's sqlite3 module,
  # whose output Wine cannot hand to a Windows program.
  "process/restore_safety_test\\.cpp"
  # The server's resident memory is read from /proc/<pid>/status.
  "process/idle_memory_test\\.cpp"
  # Unix socket pairs (socketpair) stand in for the clients of the bounded server.
  "unit/http/bounded_server_test\\.cpp"
  # The self-update end to end: a release served by Python's HTTPS server on the Linux
  # side and the installation's replacement script, whose PowerShell step Wine cannot
  # run (apply_script_test_win.cpp runs the Windows script with that step stood in).
  "process/update_test\\.cpp"
)
