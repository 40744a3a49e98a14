/* Opens a channel to a KAC access controller and reads its clock and version.
 *   read_clock HOST PORT [ADDRESS]      e.g. read_clock 192.168.1.20 4001 1
 *   read_clock COM3 9600 [ADDRESS]      a serial port (on Linux COM3 is /dev/ttyS2)
 */
#include <qelta.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The open is the channel's call; every other code here comes from a KAC controller. */
static int fail(const char* call, int32_t status) {
  const int32_t family = strcmp(call, "qeltaOpenChannel") == 0 ? QELTA_FAMILY_CHANNEL : QELTA_FAMILY_KAC;
  fprintf(stderr, "%s: %d %s: %s\n", call, status, qeltaStatusName(status), qeltaStatusTextFor(status, family));
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s HOST|COMn PORT|BAUD [ADDRESS]\n", argv[0]);
    return 2;
  }
  const int32_t address = argc > 3 ? atoi(argv[3]) : 1;
  const uint32_t timeout_ms = 1000;
  int32_t channel = 0;
  int32_t s = qeltaOpenChannel(&channel, argv[1], atoi(argv[2]));
  if (s != QELTA_OK) return fail("qeltaOpenChannel", s);

  char date[10], time[7], version[30];
  s = kacGetDateTime(address, date, time, channel, timeout_ms);
  if (s == QELTA_OK) s = kacGetVersion(address, version, channel, timeout_ms);
  qeltaCloseChannel(channel);
  if (s != QELTA_OK) return fail("kacGetDateTime/kacGetVersion", s);
  /* date "20yymmddw" (w: day of the week), time "hhmmss" */
  printf("controller %d: %s, clock %.4s-%.2s-%.2s %.2s:%.2s:%.2s\n", address, version, date, date + 4, date + 6, time,
         time + 2, time + 4);
  return 0;
}
