# Run by ctest after the process tests are listed: the tests below start programs by the
# hundred one after another, so how long they take grows with how busy the machine is.
# Each gets ctest's usual limit of 300 s times one more than the machine's load per core
# when ctest starts (the whole part of the one-minute load average over the logical
# processors): on a busy machine they get the room they need instead of being ended half
# way, and a broken run still ends. Where no load average can be read, the usual limit
# stays.
set(_vantri_factor 1)
if(EXISTS /proc/loadavg AND EXISTS /proc/cpuinfo)
  file(READ /proc/loadavg _vantri_load)
  string(REGEX MATCH "^[0-9]+" _vantri_busy "${_vantri_load}")
  file(STRINGS /proc/cpuinfo _vantri_processors REGEX "^processor[ \t]*:")
  list(LENGTH _vantri_processors _vantri_cores)
  if(_vantri_busy AND _vantri_cores GREATER 0)
    math(EXPR _vantri_factor "(${_vantri_busy} + ${_vantri_cores}) / ${_vantri_cores}")
  endif()
endif()
math(EXPR _vantri_timeout "300 * ${_vantri_factor}")
foreach(_vantri_test IN ITEMS
        "BackupLockProcesses.OneShotBackupsRacingForALockWhoseHolderEndedTakeItOverOnce")
  set_tests_properties("${_vantri_test}" PROPERTIES TIMEOUT ${_vantri_timeout})
endforeach()
# The walks of kill points (the kill tests of the start that restores) start the server
# some 180 and 380 times, and how long that takes no limit set here can foresee: the load
# read when ctest starts says nothing of the load while they run. Each walk ends itself
# instead: every point has its own limits, and the first point that overruns one ends the
# walk (restore_kill_test_posix.cpp). ctest's limit is only a backstop past any run CI
# allows, for a walk whose own limits fail.
foreach(_vantri_test IN ITEMS
        "StagedRestoreCutShort.AKillAtEveryFileCallOfTheStartLeavesTheNextStartToFinishItAndTheConfirmationIsAnsweredOnce"
        "StagedRestoreCutShort.AKillAtEveryFileCallOfTheStartThatRebuildsADamagedLedgerLeavesTheNextStartItsDebts")
  set_tests_properties("${_vantri_test}" PROPERTIES TIMEOUT 10800)
endforeach()
