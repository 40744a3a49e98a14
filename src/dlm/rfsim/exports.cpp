// The RF-SIM exports: the transport, the card operations and the reader's RF-SIM settings.
#include <initializer_list>

#include "core/c_args.h"
#include "dlm/rfsim/card.h"
#include "dlm/rfsim/transaction.h"
#include "qelta.h"

using qelta::core::channel_arg;
using qelta::core::code;
using qelta::core::data_present;
using qelta::core::low16;
using qelta::core::low8;
using qelta::core::outputs_present;
using qelta::core::Status;
using qelta::dlm::rfsim::CardCall;

namespace {

// Packs the pointers without copying what they point to, so a card operation writes straight into
// the caller's buffers.
CardCall call(int32_t channel, uint8_t* reply, int32_t* reply_length, uint32_t timeout_ms) {
  return CardCall{channel_arg(channel), reply, reply_length, timeout_ms};
}

// The pointer rule of the C boundary, before anything is sent: the reply buffer and its length
// are outputs (1015 when null), keys, cryptograms and data of nonzero length are request data
// (1009 when null).
Status pointers(const uint8_t* reply, const int32_t* reply_length, std::initializer_list<bool> request_data = {}) {
  // Outputs are tested first, so a call with both a null reply and a null key reports
  // MissingOutput. With no flags given, the loop does nothing and the outputs alone decide.
  if (!outputs_present(reply, reply_length)) return Status::MissingOutput;
  for (const bool given : request_data)
    if (!given) return Status::DataTooLong;
  return Status::Ok;
}

}  // namespace

extern "C" {

// The RF-SIM frame carries no address: the reader on the channel answers.
QELTA_API int32_t QELTA_CALL dlmRFSIMHWWriteCommand(int32_t channel, int32_t /*address*/, int32_t /*reserved*/,
                                                    const uint8_t* payload, int32_t length, uint8_t* reply,
                                                    int32_t* reply_length, uint32_t timeout_ms) {
  // *reply_length is handed on as the caller set it. In the card operations, Steps::send
  // overwrites it with its own capacity.
  if (const Status s = pointers(reply, reply_length, {data_present(payload, length)}); !ok(s)) return code(s);
  return code(qelta::dlm::rfsim::write_command(channel_arg(channel), payload, length, reply, reply_length, timeout_ms));
}

// The address is used here, cut to one byte, while dlmRFSIMHWWriteCommand ignores it. The pointer
// rule is the same in both.
QELTA_API int32_t QELTA_CALL dlmRFSIMHWWriteCommandIM(void* channel, int address, int /*reserved*/,
                                                      unsigned char* payload, int length, unsigned char* reply,
                                                      int* reply_length, unsigned int timeout_ms) {
  if (const Status s = pointers(reply, reply_length, {data_present(payload, length)}); !ok(s)) return code(s);
  return code(qelta::dlm::rfsim::write_command_im(channel_arg(channel), low8(address), payload, length, reply,
                                                  reply_length, timeout_ms));
}

// `wait` and `timeout_ms` are independent here: `wait` travels in the connect request, cut to 16
// bits (70000 becomes 4464), and `timeout_ms` goes to write_command in full.
QELTA_API int32_t QELTA_CALL dlmRFSIMConnect(int32_t channel, int32_t /*address*/, int32_t /*reserved*/, uint8_t* reply,
                                             int32_t* reply_length, int32_t wait, uint32_t timeout_ms) {
  if (const Status s = pointers(reply, reply_length); !ok(s)) return code(s);
  return code(qelta::dlm::rfsim::connect_card(call(channel, reply, reply_length, timeout_ms), low16(wait)));
}

// `value` travels in the disconnect request, cut to 16 bits. The card's answer is returned here
// too, so the reply pointers are required as in the other card calls.
QELTA_API int32_t QELTA_CALL dlmRFSIMDisConnect(int32_t channel, int32_t /*address*/, uint8_t* reply,
                                                int32_t* reply_length, int32_t value, uint32_t timeout_ms) {
  if (const Status s = pointers(reply, reply_length); !ok(s)) return code(s);
  return code(qelta::dlm::rfsim::disconnect_card(call(channel, reply, reply_length, timeout_ms), low16(value)));
}

// The incoming *reply_length is not read as the buffer's size: the steps set capacities of up to
// 120 themselves, so the buffer must be large enough whatever the caller stored there.
QELTA_API int32_t QELTA_CALL dlmRFSIMReadCard(int32_t channel, int32_t /*address*/, int32_t /*reserved*/,
                                              uint8_t* reply, int32_t* reply_length, uint32_t timeout_ms) {
  if (const Status s = pointers(reply, reply_length); !ok(s)) return code(s);
  return code(qelta::dlm::rfsim::read_card(call(channel, reply, reply_length, timeout_ms)));
}

// Null data passes when the length is 0. A length above 248 is refused later, in write_card, with
// the same DataTooLong code that null data gives here.
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteCard(int32_t channel, int32_t /*address*/, const uint8_t* data,
                                               int32_t length, uint8_t* reply, int32_t* reply_length,
                                               uint32_t timeout_ms) {
  if (const Status s = pointers(reply, reply_length, {data_present(data, length)}); !ok(s)) return code(s);
  return code(qelta::dlm::rfsim::write_card(call(channel, reply, reply_length, timeout_ms), data, length));
}

// Reads through read_card_second, so it selects a different application from dlmRFSIMReadCard and
// expects a shorter answer.
QELTA_API int32_t QELTA_CALL dlmRFSIMReadCardGD(int32_t channel, int32_t /*address*/, int32_t /*reserved*/,
                                                uint8_t* reply, int32_t* reply_length, uint32_t timeout_ms) {
  if (const Status s = pointers(reply, reply_length); !ok(s)) return code(s);
  return code(qelta::dlm::rfsim::read_card_second(call(channel, reply, reply_length, timeout_ms)));
}

// The key comes without a length, so null is all that can be tested; 16 bytes are read from it.
QELTA_API int32_t QELTA_CALL dlmRFSIMReadCardSecurity(int32_t channel, int32_t /*address*/, const uint8_t* key,
                                                      uint8_t* reply, int32_t* reply_length, uint32_t timeout_ms) {
  if (const Status s = pointers(reply, reply_length, {key != nullptr}); !ok(s)) return code(s);
  return code(qelta::dlm::rfsim::read_card_secured(call(channel, reply, reply_length, timeout_ms), key));
}

// The cryptogram must hold 16 bytes. The selector is tested further down, after the pointers: 10
// with valid pointers gives Range, and nothing is sent.
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteCardNumberSecurity(int32_t channel, int32_t /*address*/,
                                                             const uint8_t* cryptogram, const uint8_t* data,
                                                             int32_t length, int32_t selector, uint8_t* reply,
                                                             int32_t* reply_length, uint32_t timeout_ms) {
  if (const Status s = pointers(reply, reply_length, {cryptogram != nullptr, data_present(data, length)}); !ok(s))
    return code(s);
  return code(qelta::dlm::rfsim::write_card_number_secured(call(channel, reply, reply_length, timeout_ms), cryptogram,
                                                           data, length, selector));
}

// Takes no key, because write_card_secured uses the default card key. `offset` is cut to one byte
// before it enters the command header, so values above 255 wrap: 256 becomes 0.
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteCardSecurity(int32_t channel, int32_t /*address*/, const uint8_t* data,
                                                       int32_t offset, int32_t length, uint8_t* reply,
                                                       int32_t* reply_length, uint32_t timeout_ms) {
  if (const Status s = pointers(reply, reply_length, {data_present(data, length)}); !ok(s)) return code(s);
  return code(qelta::dlm::rfsim::write_card_secured(call(channel, reply, reply_length, timeout_ms), data, low8(offset),
                                                    length));
}

// Both the authenticating key and the key to load come from fixed_key, so the outputs are the only
// pointers to test.
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteKeyDefault(int32_t channel, int32_t /*address*/, uint8_t* reply,
                                                     int32_t* reply_length, uint32_t timeout_ms) {
  if (const Status s = pointers(reply, reply_length); !ok(s)) return code(s);
  return code(qelta::dlm::rfsim::write_key_default(call(channel, reply, reply_length, timeout_ms)));
}

// `current_key` is used as given, while `cryptogram` is deciphered to obtain the new key. Both are
// 16 bytes and the pointer test cannot tell them apart, so the argument order matters.
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteKeySecurity(int32_t channel, int32_t /*address*/, const uint8_t* current_key,
                                                      const uint8_t* cryptogram, uint8_t* reply, int32_t* reply_length,
                                                      uint32_t timeout_ms) {
  if (const Status s = pointers(reply, reply_length, {current_key != nullptr, cryptogram != nullptr}); !ok(s))
    return code(s);
  return code(
      qelta::dlm::rfsim::write_key_secured(call(channel, reply, reply_length, timeout_ms), current_key, cryptogram));
}

// `number` may be null when its length is 0, which writes twelve f digits. Text longer than 12
// characters is cut, not refused, while a character that is not hexadecimal gives Range before a
// request is sent.
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteCardNumberNM(int32_t channel, int32_t /*address*/, const uint8_t* key,
                                                       const char* number, int32_t number_length, int32_t selector,
                                                       uint8_t* reply, int32_t* reply_length, uint32_t timeout_ms) {
  if (const Status s = pointers(reply, reply_length, {key != nullptr, data_present(number, number_length)}); !ok(s))
    return code(s);
  return code(qelta::dlm::rfsim::write_card_number_nm(call(channel, reply, reply_length, timeout_ms), key, number,
                                                      number_length, selector));
}

// `new_key` arrives in plain form, unlike the cryptogram of dlmRFSIMWriteKeySecurity; write_key
// enciphers it under the session key before it is sent. Both keys must hold 16 bytes.
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteKeyNM(int32_t channel, int32_t /*address*/, const uint8_t* key,
                                                const uint8_t* new_key, int32_t selector, uint8_t* reply,
                                                int32_t* reply_length, uint32_t timeout_ms) {
  if (const Status s = pointers(reply, reply_length, {key != nullptr, new_key != nullptr}); !ok(s)) return code(s);
  return code(qelta::dlm::rfsim::write_key_nm(call(channel, reply, reply_length, timeout_ms), key, new_key, selector));
}

// The caller gets no reply, so pointers() does not apply and the null test stands alone. The
// address matters here because the request is a DLM write. `block` must hold 32 enciphered bytes,
// which set_parameter deciphers before sending.
QELTA_API int32_t QELTA_CALL dlmSetRFSIMParameter(int32_t channel, int32_t address, int32_t mode, const uint8_t* block,
                                                  uint32_t timeout_ms) {
  if (block == nullptr) return code(Status::DataTooLong);
  return code(qelta::dlm::rfsim::set_parameter(channel_arg(channel), low8(address), low8(mode), block, timeout_ms));
}

}  // extern "C"
