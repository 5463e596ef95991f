# Run by ctest after the tests are listed: how the tests share the machine.
#
# Slots: ctest is given two slots a core and one more (scripts/test.sh), and every test of
# this build takes two (tests/CMakeLists.txt), save the tests below, which spend most of
# their time waiting (for the update check's first round, another program's lock or
# backup, a peer that trickles), using a tenth to a third of a core: these take one. So as
# many busy tests run as there are cores, and a waiting test beside them, instead of a
# waiting test holding a core of its own idle. (Under Wine every test takes one slot, and
# the Windows stage gives ctest one a core and one more.)
#
# Order: ctest starts the costliest tests first. It learns their cost from earlier runs in
# the same build folder, and a fresh one has no such record: the tests of a minute or more
# would start among the last and run on alone at the end. Their rough seconds on a
# two-core machine are given here, the longer of Linux's and Wine's. (The desktop shell's tests, listed after this file is
# read, are given theirs where they are listed.)

# ctest reads this file under its oldest policies; IN_LIST needs a newer one.
cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)

# The tests the test programs listed (each program's list is a variable <program>_TESTS);
# a build of some of the programs lacks the others' tests.
get_cmake_property(_vantri_variables VARIABLES)
set(_vantri_listed "")
foreach(_vantri_variable IN LISTS _vantri_variables)
  if(_vantri_variable MATCHES "_TESTS$")
    list(APPEND _vantri_listed ${${_vantri_variable}})
  endif()
endforeach()

set(_vantri_waiting_suites "SelfUpdate" "StopDuringInstall" "LockFileGoneDuringInstall")
set(_vantri_waiting_tests
    "Db.ADatabaseAnotherProgramHoldsPastTheWaitIsBusyInTheProductsWords"
    "Restore.AnotherProgramThatHasTheDatabaseOpenRefusesTheRestoreWithNothingChanged"
    "MasterFileRoutes.AnImportThatCannotHaveItsTurnInTimeIsToldSoAndWritesNothing"
    "SlowClients.APeerTricklingManyRequestsNeitherBlocksOthersNorKeepsItsConnections"
    "BusyDatabaseProcesses.ASessionRenewalThatCannotBeWrittenFailsNoRequest"
    "RestoreBesideAnotherProgram.IsRefusedNamingTheCauseAndDoneOnceTheProgramIsGone"
    "StartupRestoreLines.ARestoreThatWaitsForAnotherProgramsBackupSaysSoEverySecondWhileNothingMoves")
set(_vantri_costs
    "StagedRestoreCutShort.AKillAtEveryFileCallOfTheStartLeavesTheNextStartToFinishItAndTheConfirmationIsAnsweredOnce" 340
    "StagedRestoreCutShort.AKillAtEveryFileCallOfTheStartThatRebuildsADamagedLedgerLeavesTheNextStartItsDebts" 340
    "BackupLockProcesses.OneShotBackupsRacingForALockWhoseHolderEndedTakeItOverOnce" 120
    "StagedRestoreCutShort.AKillRightAfterTheRequestIsRemovedLeavesItsResultToShow" 70
    "SelfUpdate.AnInstallDuringAManualBackupEndsTheBackupAndTheOldServer" 55
    "StagedRestoreCutShort.AKillAtAnyPointLeavesAWholeDatabaseAndTheNextStartNamesTheSafetyCopyFromBefore" 45
    "StagedRestoreCutShort.AStopDuringASlowCopyOfTheBackupAbandonsItAndLeavesTheRestoreStaged" 14
    "BackupStop.TheLockOfAKilledBackupIsTakenOverByTheNextOneWithTheFileItWasWriting" 160
    "BackupStop.AStopDuringTheDailyBackupEndsItLeavesNoFileAndTheNextStartBacksUp" 120
    "DamagedDatabase.ALargeFileIsServedAtOnceAndFoundDamagedOnceTheCheckBehindTheServerEnds" 65)

foreach(_vantri_test IN LISTS _vantri_listed)
  string(REGEX REPLACE "\\..*" "" _vantri_suite "${_vantri_test}")
  if(_vantri_suite IN_LIST _vantri_waiting_suites OR _vantri_test IN_LIST _vantri_waiting_tests)
    set_tests_properties("${_vantri_test}" PROPERTIES PROCESSORS 1)
  endif()
endforeach()
while(_vantri_costs)
  list(POP_FRONT _vantri_costs _vantri_test _vantri_cost)
  if(_vantri_test IN_LIST _vantri_listed)
    set_tests_properties("${_vantri_test}" PROPERTIES COST ${_vantri_cost})
  endif()
endwhile()
cmake_policy(POP)
