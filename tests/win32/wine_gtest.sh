#!/usr/bin/env bash
# Runs a GoogleTest program under wine (scripts/wine-run) and accepts one known fault of wine's
# own, after every case has passed:
#   wine_gtest.sh program.exe [args...]
# GoogleTest's Windows build starts a watcher thread for a thread the first time a case uses a
# thread-local there (SCOPED_TRACE does). When the process ends within a millisecond or so of
# that, wine 8.0's NtTerminateProcess sometimes kills the watcher while it is in a signal handler,
# and wine's ntdll.so faults there (NtCurrentTeb, pthread_getspecific): the wine process dies of
# SIGSEGV after GoogleTest printed its summary. A fault of the program itself is a Windows
# exception and ends it with the exception's code, never with SIGSEGV; so the run counts as
# passed when it ended by SIGSEGV, after "[  PASSED  ]" and without "[  FAILED  ]". Every other
# exit status stands.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$("$here/../../scripts/wine-run" "$@" 2>&1)
status=$?
printf '%s\n' "$out"
if [ $status -eq 139 ] && grep -q '^\[  PASSED  \] ' <<<"$out" && ! grep -q '^\[  FAILED  \] ' <<<"$out"; then
  echo "(wine faulted at process exit after every case passed: accepted)"
  exit 0
fi
exit $status
