/* Polls a KAC access controller for events in a loop, and opens the channel again when the line
 * fails. Events are gone from the controller once polled: store them before polling again.
 *   poll_events HOST PORT ADDRESS POLLS     e.g. poll_events 127.0.0.1 4001 1 10
 */
#include <qelta.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Line failures in a row after which the channel is opened again even though the library did not
 * say it is lost: a TCP peer that went away may answer nothing rather than close. */
#define LINE_FAILURES_BEFORE_REOPEN 3

static void pause_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s HOST PORT ADDRESS POLLS\n", argv[0]);
    return 2;
  }
  const int32_t address = atoi(argv[3]);
  const int polls = atoi(argv[4]);
  static KacPollRecord records[255]; /* a poll decodes at most 255 records */
  int32_t channel = 0;
  int events = 0;
  int line_failures = 0;
  for (int n = 0; n < polls; ++n) {
    if (channel == 0) {
      const int32_t s = qeltaOpenChannel(&channel, argv[1], atoi(argv[2]));
      if (s != QELTA_OK) {
        fprintf(stderr, "open: %d %s: %s\n", s, qeltaStatusName(s), qeltaStatusTextFor(s, QELTA_FAMILY_CHANNEL));
        channel = 0;
        pause_ms(500);
        continue;
      }
    }
    int32_t count = 0;
    const int32_t s = kacPolling(address, 0x00, records, &count, channel, 1000, 1 /* record format 1 */);
    if (s == QELTA_OK || s == QELTA_ERR_NO_RECORDS) line_failures = 0;
    if (s == QELTA_OK) {
      for (int32_t i = 0; i < count; ++i) {
        /* The text fields are not zero-terminated when they fill their bytes: print with a width. */
        const KacPollRecord* r = &records[i];
        printf("%.19s event %.2s door %.10s card %.20s\n", r->date_time, r->event, r->door, r->card);
      }
      events += count;
    } else if (s != QELTA_ERR_NO_RECORDS) {
      /* The library's class says whether the channel is lost and must be opened again. */
      const int32_t cls = qeltaStatusClass(s);
      fprintf(stderr, "kacPolling: %d %s: %s\n", s, qeltaStatusName(s), qeltaStatusTextFor(s, QELTA_FAMILY_KAC));
      if (cls == QELTA_CLASS_LINE) ++line_failures;
      if (cls == QELTA_CLASS_CHANNEL || line_failures >= LINE_FAILURES_BEFORE_REOPEN) {
        line_failures = 0;
        qeltaCloseChannel(channel);
        channel = 0;
      }
    }
    pause_ms(100);
  }
  if (channel != 0) qeltaCloseChannel(channel);
  printf("%d events\n", events);
  return 0;
}
