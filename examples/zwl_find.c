/* Finds the ZWL units on the local network by UDP broadcast and prints what each answered.
 *   zwl_find [SECONDS]
 * The search sends broadcasts: run it on the network the units are on.
 */
#include <qelta.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "--help") == 0) {
    printf("usage: %s [SECONDS]\n", argv[0]);
    return 0;
  }
  const uint32_t seconds = argc > 1 ? (uint32_t)atoi(argv[1]) : 2;
  static uint8_t result[QELTA_ZWL_FIND_RESULT_SIZE];
  int32_t length = 0, units = 0;
  const int32_t s = ksFindZWL(result, &length, &units, seconds * 1000);
  if (s != QELTA_OK) {
    fprintf(stderr, "ksFindZWL: %d %s: %s\n", s, qeltaStatusName(s), qeltaStatusTextFor(s, QELTA_FAMILY_ZWL));
    return 1;
  }
  printf("%d units answered\n", units);
  /* One entry an answer: a length byte n, then the n bytes of the unit's description. */
  for (int32_t at = 0; at < length;) {
    const int32_t n = result[at];
    printf("unit:");
    for (int32_t i = 1; i <= n && at + i < length; ++i) printf(" %02X", result[at + i]);
    printf("\n");
    at += n + 1;
  }
  return 0;
}
