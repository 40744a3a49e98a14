/* Logs in to a ZWL network control unit, reads its information and clock, and logs out. The
 * password comes from the environment (QELTA_ZWL_PASSWORD), never from the command line.
 *   QELTA_ZWL_PASSWORD=... zwl_info HOST [PORT]     PORT defaults to 3195
 */
#include <qelta.h>
#include <stdio.h>
#include <stdlib.h>

#define ZWL_REPLY_DATA 267 /* the most reply data of a configuration read */

static int fail(const char* call, int32_t status, uint32_t error_value) {
  fprintf(stderr, "%s: %d %s: %s", call, status, qeltaStatusName(status), qeltaStatusTextFor(status, QELTA_FAMILY_ZWL));
  if (status == QELTA_ERR_DEVICE_ERROR) fprintf(stderr, " (error value 0x%04X)", (unsigned)error_value);
  fprintf(stderr, "\n");
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: QELTA_ZWL_PASSWORD=... %s HOST [PORT]\n", argv[0]);
    return 2;
  }
  const char* password = getenv("QELTA_ZWL_PASSWORD");
  if (password == NULL) password = "";
  const uint32_t timeout_ms = 1000;
  uint32_t error = 0;
  int32_t channel = 0;
  int32_t s = ksZWLOpenSocket(&channel, argv[1], argc > 2 ? atoi(argv[2]) : 0, timeout_ms);
  if (s != QELTA_OK) return fail("ksZWLOpenSocket", s, 0);
  s = ksLoginZWL(channel, 0, password, &error, timeout_ms);
  if (s != QELTA_OK) {
    ksZWLCloseSocket(channel);
    return fail("ksLoginZWL", s, error);
  }
  uint8_t info[ZWL_REPLY_DATA + 1];
  int32_t length = 0;
  char date[14], time[9];
  s = ksGetZWLInfo(channel, info, &length, &error, timeout_ms);
  if (s == QELTA_OK) s = ksReadZWLDateTime(channel, date, time, &error, timeout_ms);
  ksLogoutZWL(channel, 0, &error, timeout_ms);
  ksZWLCloseSocket(channel);
  if (s != QELTA_OK) return fail("ksGetZWLInfo/ksReadZWLDateTime", s, error);
  printf("unit: %.*s\nclock: %s%s\n", (int)(length > 16 ? 16 : length), (const char*)info, date, time);
  return 0;
}
