# Test files the Windows build leaves out, as patterns on their paths below tests/, each
# with the reason it runs on Linux only. The README's "Windows" section lists them.
set(VANTRI_LINUX_ONLY_TESTS
  # The desktop shell in this tree is the GTK program; the Windows build makes the
  # server alone.
  "unit/shell/.*"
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
  # The server's resident memory is read from /proc/<pid>/status.
  "process/idle_memory_test\\.cpp"
  # Unix socket pairs (socketpair) stand in for the clients of the bounded server.
  "unit/http/bounded_server_test\\.cpp"
  # Update manifests signed with OpenSSL's Ed25519 and checked by the Python tool, with
  # shell scripts standing in for the downloader and the unpacker.
  "unit/update/update_routes_test\\.cpp"
  "unit/update/package_test\\.cpp"
  "unit/update/update_check_test\\.cpp"
  "process/update_test\\.cpp"
)
