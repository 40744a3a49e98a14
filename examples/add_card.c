/* Adds a card with a PIN and a name to a KAC access controller, then reads the card count.
 *   add_card HOST PORT ADDRESS CARD_HEX PIN NAME    e.g. add_card 127.0.0.1 4001 1 123456789A 1234 Reception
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

/* "123456789A" -> 12 34 56 78 9A; -1 for a text that is not whole hexadecimal pairs. */
static int32_t card_bytes(const char* hex, uint8_t* out, int32_t room) {
  const size_t digits = strlen(hex);
  if (digits % 2 != 0 || (int32_t)(digits / 2) > room) return -1;
  for (size_t i = 0; i < digits / 2; ++i) {
    unsigned value = 0;
    if (sscanf(hex + 2 * i, "%2x", &value) != 1) return -1;
    out[i] = (uint8_t)value;
  }
  return (int32_t)(digits / 2);
}

int main(int argc, char** argv) {
  if (argc < 7) {
    fprintf(stderr, "usage: %s HOST PORT ADDRESS CARD_HEX PIN NAME\n", argv[0]);
    return 2;
  }
  const int32_t address = atoi(argv[3]);
  uint8_t card[14];
  const int32_t card_length = card_bytes(argv[4], card, (int32_t)sizeof card);
  if (card_length < 1) {
    fprintf(stderr, "card: hexadecimal pairs, at most 14 bytes\n");
    return 2;
  }
  int32_t channel = 0;
  int32_t s = qeltaOpenChannel(&channel, argv[1], atoi(argv[2]));
  if (s != QELTA_OK) return fail("qeltaOpenChannel", s);

  /* byte14 and byte15 of the card record: here 0 (the controller's defaults) */
  s = kacAddCardEX(address, card, card_length, argv[5], (int32_t)strlen(argv[5]), argv[6], (int32_t)strlen(argv[6]), 0,
                   0, channel, 1000);
  uint8_t count[2] = {0, 0};
  int32_t got = 0;
  if (s == QELTA_OK) s = kacGetEEData(address, count, &got, 0x56, 2, channel, 1000); /* the card count */
  qeltaCloseChannel(channel);
  if (s != QELTA_OK) return fail("kacAddCardEX/kacGetEEData", s);
  printf("card %s added; the controller holds %d cards\n", argv[4], count[0] * 256 + count[1]);
  return 0;
}
