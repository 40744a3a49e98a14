#!/usr/bin/env bash
# Runs one GoogleTest case under wine and accepts one known fault of wine's own after the case
# has passed:
#   passed_then_wine_exit.sh WINE-RUN program.exe CASE
# GoogleTest's Windows build starts a watcher thread for the main thread when a case first uses
# a thread-local (SCOPED_TRACE does). When the process ends right after, wine 8.0's
# NtTerminateProcess sometimes kills that thread while it is in a signal handler, and wine's
# ntdll.so faults there (NtCurrentTeb, pthread_getspecific): the process dies of SIGSEGV after
# GoogleTest printed its result. That exit, and only after "[  PASSED  ] 1 test.", counts as the
# case's pass; every other exit status stands.
set -uo pipefail
wine_run=$1 program=$2 case=$3
out=$("$wine_run" "$program" --gtest_filter="$case" 2>&1)
status=$?
printf '%s\n' "$out"
if [ $status -eq 139 ] && grep -qF "[       OK ] $case " <<<"$out" && grep -qF "[  PASSED  ] 1 test." <<<"$out"; then
  echo "(wine faulted at process exit after the case passed: accepted)"
  exit 0
fi
exit $status
