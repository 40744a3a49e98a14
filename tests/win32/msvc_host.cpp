// A Windows host built as a Microsoft toolchain builds one: clang in Microsoft mode and lld-link,
// against qelta.h and QELTA.lib, with no C runtime (kernel32 through an import library of its
// own), so that nothing of Microsoft's is needed. It calls a plain export against the simulated
// KAC controller, a decorated one, the type-encoded ones (through the header's C declarations and
// its C++ overload) and the placeholders, each by the symbol the compiler emits for the header.
//   msvc_host.exe     (the controller's TCP port in QELTA_SIM_KAC_TCP, address 7)
// Exits 0 when every call gave what it should.
#include "qelta.h"

extern "C" {
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size, unsigned long* written,
                                              void* overlapped);
__declspec(dllimport) unsigned long __stdcall GetEnvironmentVariableA(const char* name, char* value,
                                                                      unsigned long size);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

// What the compiler may call for copies and clears, without a C runtime.
void* memset(void* to, int value, unsigned int n) {
  auto* p = static_cast<unsigned char*>(to);
  while (n-- > 0) *p++ = static_cast<unsigned char>(value);
  return to;
}
void* memcpy(void* to, const void* from, unsigned int n) {
  auto* p = static_cast<unsigned char*>(to);
  const auto* q = static_cast<const unsigned char*>(from);
  while (n-- > 0) *p++ = *q++;
  return to;
}
}

namespace {

unsigned int length(const char* text) {
  unsigned int n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

void print(const char* text) {
  unsigned long written = 0;
  WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), text, length(text), &written, nullptr);
}

void print_number(long value) {
  char digits[16];
  int n = 0;
  const bool negative = value < 0;
  unsigned long v = negative ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  if (negative) print("-");
  char out[2] = {0, 0};
  while (n > 0) {
    out[0] = digits[--n];
    print(out);
  }
}

bool failed = false;

void expect(const char* what, long got, long want) {
  print(what);
  print(": ");
  print_number(got);
  if (got != want) {
    print(", expected ");
    print_number(want);
    failed = true;
  }
  print("\n");
}

}  // namespace

extern "C" void __stdcall host_main() {
  char port_text[16] = {0};
  if (GetEnvironmentVariableA("QELTA_SIM_KAC_TCP", port_text, sizeof port_text) == 0) {
    print("QELTA_SIM_KAC_TCP is not set\n");
    ExitProcess(2);
  }
  int32_t port = 0;
  for (const char* p = port_text; *p >= '0' && *p <= '9'; ++p) port = port * 10 + (*p - '0');

  int32_t channel = 0;
  expect("kacOpenChannel", kacOpenChannel("127.0.0.1", port, &channel), QELTA_OK);
  char date[10] = {0}, time[7] = {0};
  expect("kacGetDateTime", kacGetDateTime(7, date, time, channel, 500), QELTA_OK);
  expect("date and time", length(date) * 10 + length(time), 96);

  // _ksJXTReadPower@24, on a channel number that no slot has.
  uint8_t state = 0, power = 0;
  expect("ksJXTReadPower", ksJXTReadPower(2304, 1, &state, &power, 0, 100), QELTA_ERR_CHANNEL);
  // ?kacGetProtocol@@YGHPAH0PAX@Z through the header's C declaration.
  int32_t header = -1, trailer = -1;
  expect("kacGetProtocol", kacGetProtocol(&header, &trailer, reinterpret_cast<void*>(channel)), QELTA_OK);
  // ?ksTKBPollingCommand@@YGHPAXHHPAEPAH2I@Z, the C++ overload, on a channel no slot has.
  unsigned char reply[64];
  int reply_length = sizeof reply, error_value = 0;
  const int polled = ksTKBPollingCommand(reinterpret_cast<void*>(2304), 1, 0, reply, &reply_length, &error_value, 100);
  expect("ksTKBPollingCommand (typed)", polled, QELTA_ERR_CHANNEL);

  // The placeholders: a cdecl function, a variable, a class's constructor and assignment.
  expect("fnQELTA", fnQELTA(), 42);
  expect("nQELTA", nQELTA, 0);
  CQELTA a, b;
  expect("CQELTA assignment returns the left side", &(a = b) == &a, 1);

  expect("kacCloseChannel", kacCloseChannel(channel), QELTA_OK);
  ExitProcess(failed ? 1 : 0);
}
