/* A host program built against an installed qelta: the version and a status text. */
#include <qelta.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  int32_t major = 0, minor = 0, patch = 0, build = 0;
  char text[96];
  if (qeltaGetVersion(&major, &minor, &patch, &build, text, (int32_t)sizeof text) != QELTA_OK) return 1;
  printf("qelta %d.%d.%d.%d: %s\n", major, minor, patch, build, text);
  printf("1025: %s\n", qeltaStatusText(QELTA_ERR_TIMEOUT));
  return major == QELTA_VERSION_MAJOR && strncmp(text, QELTA_VERSION_STRING, strlen(QELTA_VERSION_STRING)) == 0 ? 0 : 1;
}
