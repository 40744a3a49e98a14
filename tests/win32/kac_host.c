/* A small Windows host program in C, as an integrator writes one: it links QELTA.dll through
 * its import library, opens a TCP channel to a KAC controller, reads the controller's clock
 * and polls its events once.
 *   kac_host [PORT [ADDRESS]]   (the controller on 127.0.0.1:PORT, address 7 by default; the
 *                               port defaults to QELTA_SIM_KAC_TCP, which the tests set)
 * Exits 0 when every call succeeded and the poll brought at least one event. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qelta.h"

static KacPollRecord records[255];

int main(int argc, char** argv) {
  int32_t channel = 0, count = 0, rc;
  int32_t address = argc > 2 ? atoi(argv[2]) : 7;
  const char* port = argc > 1 ? argv[1] : getenv("QELTA_SIM_KAC_TCP");
  char date[10] = {0}, time[7] = {0};
  if (port == NULL) {
    fprintf(stderr, "usage: kac_host [PORT [ADDRESS]]\n");
    return 2;
  }
  rc = kacOpenChannel("127.0.0.1", atoi(port), &channel);
  printf("kacOpenChannel: %d, channel %d\n", rc, channel);
  if (rc != QELTA_OK) return 1;

  rc = kacGetDateTime(address, date, time, channel, 500);
  printf("kacGetDateTime: %d, date %s, time %s\n", rc, date, time);
  if (rc != QELTA_OK || strlen(date) != 9 || strlen(time) != 6) {
    kacCloseChannel(channel);
    return 1;
  }

  rc = kacPolling(address, 0x00, records, &count, channel, 500, 0x01);
  printf("kacPolling: %d, %d records\n", rc, rc == QELTA_OK ? count : 0);
  if (rc == QELTA_OK && count > 0) printf("first event: %.19s card %.20s\n", records[0].date_time, records[0].card);
  if (rc != QELTA_OK || count < 1) {
    kacCloseChannel(channel);
    return 1;
  }

  rc = kacCloseChannel(channel);
  printf("kacCloseChannel: %d\n", rc);
  return rc == QELTA_OK ? 0 : 1;
}
