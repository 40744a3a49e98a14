// Biometric users of KAC controllers with a fingerprint or finger-vein reader: inserts (bulk
// and single users), queries and the master fingerprints. All travel in read/write frames
// (type 0x02, no agent code); requests and replies beyond the short form's 255 bytes use the
// long length form.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/c_args.h"
#include "kac/commands.h"
#include "kac/records.h"
#include "qelta.h"

namespace qelta::kac {

using core::Status;

namespace {

constexpr size_t kReplySize = 1024;  // queries reach reply offset 818

// Every biometric command travels in the long read/write frame and is answered into a
// 1024-byte capacity: a finger query's answer reaches offset 818.
namespace cmd {
// Finger and Vein inserts share this code. insert takes only the code from here and sets up its
// buffers and reply capacity itself.
constexpr Command kInsert{0x1F, Via::ReadWriteLong, kReplySize};
// Finger and vein queries send the same command; they differ in the reply fields that are copied
// out afterwards.
constexpr Command kQuery{0x20, Via::ReadWriteLong, kReplySize};
constexpr Command kMaster{0x23, Via::ReadWriteLong, kReplySize};  // sub-command first
constexpr Command kInsertOne{0x29, Via::ReadWriteLong, kReplySize};
constexpr Command kQueryOne{0x2A, Via::ReadWriteLong, kReplySize};
}  // namespace cmd
// The first data byte of a kMaster request. An update has two templates behind it; query and
// delete send this byte alone.
constexpr uint8_t kMasterQuery = 0x01, kMasterUpdate = 0x02, kMasterDelete = 0x03;
constexpr size_t kLongLengthLimit = 0xFFFF;  // L = command byte + data, 16 bits
// Separates two failures of a master query: a reply below 15 bytes is reported as a zero transfer,
// a longer one that stops short of the templates as 1003.
constexpr size_t kMasterReplyLeast = 15;

// A field of the reply. The offset counts from the first byte of the reply buffer, so it includes
// the frame's leading bytes.
struct Query {
  size_t offset, size;
};
// The second template follows the first without a gap. The order here must match the order of the
// output pointers given to take.
constexpr Query kFingerQuery[] = {{46, kFingerTemplateSize}, {46 + kFingerTemplateSize, kFingerTemplateSize}};
constexpr Query kVeinQuery = {46, 552};
constexpr Query kVeinOneQuery = {46, 537};
constexpr Query kMasterTemplates[] = {{16, kFingerTemplateSize}, {16 + kFingerTemplateSize, kFingerTemplateSize}};
// The values stored in the callers' count outputs are fixed, not measured from the reply. For the
// vein queries they equal the end of the copied field: 46 + 552 = 598 and 46 + 537 = 583.
constexpr int32_t kFingerQueryCount = 806, kVeinQueryCount = 598, kVeinOneQueryCount = 583;

using Reply = ReplyBuffer<kReplySize>;

// The path of the queries and the master commands. Inserts do not come through here, because they
// bring a work buffer of their own.
Status exchange(uint32_t address, const Command& command, std::span<const uint8_t> data, Reply& reply, uint32_t channel,
                uint32_t timeout_ms) {
  return run(command, address, data, reply, channel, timeout_ms);
}

// The count byte and one entry per element, in one read/write frame of the long form. A
// request can reach 64 KiB, beyond the read/write transaction's own 2048-byte work buffer, so
// it is composed in a work buffer of its size.
Status insert(Biometric kind, uint32_t address, int32_t count, const uint8_t* elements, uint32_t channel,
              uint32_t timeout_ms) {
  const size_t users = count < 1 ? 0 : static_cast<size_t>(count);
  const size_t entry = entry_size(kind);
  if (users > (kLongLengthLimit - 2) / entry) return Status::DataTooLong;  // 1 + 1 + users * entry
  if (users > 0 && elements == nullptr) return Status::DataTooLong;        // missing data
  std::vector<uint8_t> data(1 + users * entry);
  data[0] = static_cast<uint8_t>(users);
  for (size_t i = 0; i < users; ++i)
    biometric_entry(kind, elements + i * element_size(kind), data.data() + 1 + i * entry);

  std::vector<uint8_t> work(request_size(data.size(), true));
  Reply reply;
  reply.length = static_cast<int32_t>(kReplySize);
  const Command& command = kind == Biometric::VeinOne ? cmd::kInsertOne : cmd::kInsert;
  return rw_long_command(channel, static_cast<uint8_t>(address), command.code, data, work, reply.view(), timeout_ms);
}

// Adds one user as a bulk insert of one: the user is first laid out as an element of the callers'
// array format, then insert turns that into a request entry. Single and bulk inserts thus produce
// their entries through the same code.
Status add_user(Biometric kind, uint32_t address, const BiometricUser& user, uint32_t channel, uint32_t timeout_ms) {
  // One buffer serves all three kinds, so kVeinElementSize has to be no smaller than any kind's
  // element. Revisit it when a kind is added or grows.
  uint8_t element[kVeinElementSize];
  const Status s = build_biometric_element(kind, user, element);
  // A user that cannot be laid out ends the call before anything is sent.
  if (!core::ok(s)) return s;
  return insert(kind, address, 1, element, channel, timeout_ms);
}

// Copies the reply bytes at fixed frame offsets; 1003 when the reply does not reach them.
template <size_t N>
Status take(const Reply& reply, const Query (&fields)[N], uint8_t* const (&outs)[N]) {
  // All fields are checked before the first copy, so a short reply leaves every output as it was.
  // A 597-byte reply to a vein query fails here, since the field ends at 598.
  for (const Query& q : fields)
    if (static_cast<size_t>(reply.length) < q.offset + q.size) return Status::NoData;
  // Field i goes to output i. Each output must have room for its field's full size; the caller's
  // buffer length is not known here.
  for (size_t i = 0; i < N; ++i) std::memcpy(outs[i], reply.bytes + fields[i].offset, fields[i].size);
  return Status::Ok;
}

// The form for queries with one output. `fields` is an array of one so that take can deduce the
// same N for the field and for the braced output pointer.
Status query(uint32_t address, const Command& command, std::span<const uint8_t> key, const Query (&fields)[1],
             uint8_t* out, uint32_t channel, uint32_t timeout_ms) {
  Reply reply;
  const Status s = exchange(address, command, key, reply, channel, timeout_ms);
  // The reply is looked at only after a successful exchange; otherwise the exchange's own status
  // is returned and `out` is untouched.
  return core::ok(s) ? take(reply, fields, {out}) : s;
}

// The query bytes; false when they are missing (a null query of a length above 0).
bool query_bytes(const uint8_t* query, int32_t length, std::span<const uint8_t>& out) {
  if (!core::data_present(query, length)) return false;
  // A length of 0 or below gives an empty span, so the query is still sent, without key bytes. The
  // span only refers to the caller's memory, which must stay valid until the exchange is over.
  out = {query, length < 1 ? 0 : static_cast<size_t>(length)};
  return true;
}

// Fills the card part that all kinds have in common; the caller then adds templates, validity or
// the template byte as its kind needs. byte14 and byte15 keep their low 8 bits, so 0x1FF becomes
// 0xFF.
BiometricUser user_of(const uint8_t* card, int32_t card_length, const char* pin, int32_t pin_length, const char* name,
                      int32_t name_length, int32_t byte14, int32_t byte15) {
  BiometricUser u;
  u.card = {card,
            card_length,
            pin,
            pin_length,
            name,
            name_length,
            static_cast<uint8_t>(byte14),
            static_cast<uint8_t>(byte15)};
  return u;
}

}  // namespace
}  // namespace qelta::kac

using namespace qelta;
using kac::Biometric;

namespace {

using core::channel_arg;
using core::low8;
using core::unsigned_arg;
// Lets the exports that take the card as char* share the helper that expects unsigned bytes; the
// bytes themselves do not change.
const uint8_t* bytes(const char* p) { return reinterpret_cast<const uint8_t*>(p); }

// Common end of the four fingerprint exports. Those without a name pass null and length 0, those
// without a validity pass null. The channel arrives already converted, because the exports receive
// it either as an integer or as a pointer.
int32_t add_fingerprint(int32_t address, const uint8_t* card, int32_t card_length, const char* pin, int32_t pin_length,
                        const char* name, int32_t name_length, int32_t byte14, int32_t byte15, const uint8_t* first,
                        const uint8_t* second, const uint8_t* validity, uint32_t channel, uint32_t timeout_ms) {
  kac::BiometricUser user = kac::user_of(card, card_length, pin, pin_length, name, name_length, byte14, byte15);
  user.first = first;
  user.second = second;
  user.validity = validity;
  return core::code(kac::add_user(Biometric::Finger, unsigned_arg(address), user, channel, timeout_ms));
}

}  // namespace

extern "C" {

// The unnamed parameters have no effect. `users` must hold `count` elements laid end to end, each
// element_size(Biometric::Finger) bytes long.
QELTA_API int32_t QELTA_CALL kacFingerPrinterInsertMultiUser(int32_t address, int32_t channel, int32_t, int32_t,
                                                             int32_t count, const uint8_t* users, int32_t,
                                                             uint32_t timeout_ms) {
  return core::code(
      kac::insert(Biometric::Finger, unsigned_arg(address), count, users, channel_arg(channel), timeout_ms));
}

// Sends the same command as the fingerprint insert; only the element and entry layouts differ,
// chosen by the kind.
QELTA_API int32_t QELTA_CALL kacVenaInsertMultiUser(int32_t address, int32_t channel, int32_t, int32_t, int32_t count,
                                                    const uint8_t* users, int32_t, uint32_t timeout_ms) {
  return core::code(
      kac::insert(Biometric::Vein, unsigned_arg(address), count, users, channel_arg(channel), timeout_ms));
}

// The one bulk insert that goes out as kInsertOne, which insert selects from the kind.
QELTA_API int32_t QELTA_CALL kacVenaInsertMultiUserOne(int32_t address, int32_t channel, int32_t, int32_t,
                                                       int32_t count, const uint8_t* users, int32_t,
                                                       uint32_t timeout_ms) {
  return core::code(
      kac::insert(Biometric::VeinOne, unsigned_arg(address), count, users, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacFingerPrinterQueryUser(int32_t address, int32_t channel, int32_t query_length,
                                                       const uint8_t* query, uint8_t* first_template,
                                                       uint8_t* second_template, int32_t* count, int32_t,
                                                       uint32_t timeout_ms) {
  // Missing outputs are refused before the exchange, so no query is sent whose answer could not be
  // delivered.
  if (!core::outputs_present(first_template, second_template, count)) return QELTA_ERR_MISSING_OUTPUT;
  std::span<const uint8_t> key;
  if (!kac::query_bytes(query, query_length, key)) return QELTA_ERR_DATA_TOO_LONG;
  kac::Reply reply;
  core::Status s = kac::exchange(unsigned_arg(address), kac::cmd::kQuery, key, reply, channel_arg(channel), timeout_ms);
  // Both templates are copied or neither. `count` is written only after that, so on any failure
  // all three outputs keep their old contents.
  if (core::ok(s)) s = kac::take(reply, kac::kFingerQuery, {first_template, second_template});
  if (!core::ok(s)) return core::code(s);
  *count = kac::kFingerQueryCount;
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL kacVenaQueryUser(int32_t address, int32_t channel, int32_t query_length,
                                              const uint8_t* query, uint8_t* user, int32_t, int32_t* count, int32_t,
                                              uint32_t timeout_ms) {
  if (!core::outputs_present(user, count)) return QELTA_ERR_MISSING_OUTPUT;
  std::span<const uint8_t> key;
  if (!kac::query_bytes(query, query_length, key)) return QELTA_ERR_DATA_TOO_LONG;
  // The constant is wrapped in an array of one because that is the form kac::query takes.
  const kac::Query fields[] = {kac::kVeinQuery};
  const core::Status s =
      kac::query(unsigned_arg(address), kac::cmd::kQuery, key, fields, user, channel_arg(channel), timeout_ms);
  // On failure neither `user` nor `count` has been written; on success `user` has received 552
  // bytes.
  if (!core::ok(s)) return core::code(s);
  *count = kac::kVeinQueryCount;
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL kacVenaQueryUserOne(int32_t address, int32_t channel, int32_t query_length,
                                                 const uint8_t* query, uint8_t* user, int32_t* count, int32_t,
                                                 uint32_t timeout_ms) {
  if (!core::outputs_present(user, count)) return QELTA_ERR_MISSING_OUTPUT;
  std::span<const uint8_t> key;
  if (!kac::query_bytes(query, query_length, key)) return QELTA_ERR_DATA_TOO_LONG;
  // Starts at the same offset as the other vein query but is 537 bytes long, which is the room
  // `user` needs.
  const kac::Query fields[] = {kac::kVeinOneQuery};
  const core::Status s =
      kac::query(unsigned_arg(address), kac::cmd::kQueryOne, key, fields, user, channel_arg(channel), timeout_ms);
  if (!core::ok(s)) return core::code(s);
  *count = kac::kVeinOneQueryCount;
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL kacFingerPrinterQueryMasterFP(int32_t address, int32_t channel, uint8_t* first_template,
                                                           uint8_t* second_template, int32_t, uint32_t timeout_ms) {
  if (!core::outputs_present(first_template, second_template)) return QELTA_ERR_MISSING_OUTPUT;
  // The sub-command is the whole request: no user or key is named.
  const uint8_t data[] = {kac::kMasterQuery};
  kac::Reply reply;
  const core::Status s =
      kac::exchange(unsigned_arg(address), kac::cmd::kMaster, data, reply, channel_arg(channel), timeout_ms);
  if (!core::ok(s)) return core::code(s);
  // Has to come before take, which would report 1003 for such a reply too. With 14 bytes the
  // result is the zero-transfer code; with 20 bytes this test passes and take gives 1003, as the
  // first template starts at 16.
  if (static_cast<size_t>(reply.length) < kac::kMasterReplyLeast) return QELTA_ERR_ZERO_TRANSFER;
  return core::code(kac::take(reply, kac::kMasterTemplates, {first_template, second_template}));
}

QELTA_API int32_t QELTA_CALL kacFingerPrinterUpdateMasterFP(int32_t address, int32_t channel,
                                                            const uint8_t* first_template,
                                                            const uint8_t* second_template, int32_t,
                                                            uint32_t timeout_ms) {
  // Both templates are required, since the copies below read kFingerTemplateSize bytes from each.
  // A single template cannot be replaced on its own.
  if (first_template == nullptr || second_template == nullptr) return QELTA_ERR_DATA_TOO_LONG;  // missing data
  // Sub-command, first template, second template, without padding. The order matches the one in
  // which the master query hands them back.
  uint8_t data[1 + 2 * kac::kFingerTemplateSize];
  data[0] = kac::kMasterUpdate;
  std::memcpy(data + 1, first_template, kac::kFingerTemplateSize);
  std::memcpy(data + 1 + kac::kFingerTemplateSize, second_template, kac::kFingerTemplateSize);
  kac::Reply reply;
  // Success means that the exchange succeeded; the reply's contents are not examined further.
  return core::code(
      kac::exchange(unsigned_arg(address), kac::cmd::kMaster, data, reply, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacFingerPrinterDeleteFP(int32_t address, int32_t channel, int32_t, uint32_t timeout_ms) {
  // The request has no field to choose a finger, so it cannot be limited to one of the two
  // templates.
  const uint8_t data[] = {kac::kMasterDelete};
  kac::Reply reply;
  return core::code(
      kac::exchange(unsigned_arg(address), kac::cmd::kMaster, data, reply, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacAddCardFingerPrintEx(int32_t address, const uint8_t* card, int32_t card_length,
                                                     const char* pin, int32_t pin_length, const char* name,
                                                     int32_t name_length, int32_t byte14, int32_t byte15,
                                                     const uint8_t* first_template, const uint8_t* second_template,
                                                     int32_t channel, uint32_t timeout_ms) {
  // The null stands for the validity, which this form does not offer.
  return add_fingerprint(address, card, card_length, pin, pin_length, name, name_length, byte14, byte15, first_template,
                         second_template, nullptr, channel_arg(channel), timeout_ms);
}

QELTA_API int32_t QELTA_CALL kacAddCardFingerPrint(int32_t address, const uint8_t* card, int32_t card_length,
                                                   const char* pin, int32_t pin_length, int32_t byte14, int32_t byte15,
                                                   const uint8_t* first_template, const uint8_t* second_template,
                                                   int32_t channel, uint32_t timeout_ms) {
  // Null and 0 stand for the name; apart from that the call is the same as in
  // kacAddCardFingerPrintEx.
  return add_fingerprint(address, card, card_length, pin, pin_length, nullptr, 0, byte14, byte15, first_template,
                         second_template, nullptr, channel_arg(channel), timeout_ms);
}

QELTA_API int32_t QELTA_CALL kacAddCardFingerPrintVaildEx(int address, char* card, int card_length, char* pin,
                                                          int pin_length, char* name, int name_length, int byte14,
                                                          char byte15, unsigned char* first_template,
                                                          unsigned char* second_template, void* channel,
                                                          unsigned int timeout_ms, unsigned char* validity) {
  // byte15 arrives as char, which may be signed: 0xF0 can read as -16. The cast makes it 240
  // before it widens to the helper's integer parameter. The channel comes as a pointer here and is
  // converted by channel_arg like the integer ones.
  return add_fingerprint(address, bytes(card), card_length, pin, pin_length, name, name_length, byte14,
                         static_cast<uint8_t>(byte15), first_template, second_template, validity, channel_arg(channel),
                         timeout_ms);
}

QELTA_API int32_t QELTA_CALL kacAddCardFingerPrintVaild(int address, char* card, int card_length, char* pin,
                                                        int pin_length, int byte14, char byte15,
                                                        unsigned char* first_template, unsigned char* second_template,
                                                        void* channel, unsigned int timeout_ms,
                                                        unsigned char* validity) {
  // The form with a validity but without a name; the card, byte15 and channel are converted as in
  // kacAddCardFingerPrintVaildEx.
  return add_fingerprint(address, bytes(card), card_length, pin, pin_length, nullptr, 0, byte14,
                         static_cast<uint8_t>(byte15), first_template, second_template, validity, channel_arg(channel),
                         timeout_ms);
}

QELTA_API int32_t QELTA_CALL kacAddVenaEx(int32_t address, const uint8_t* card, int32_t card_length, const char* pin,
                                          int32_t pin_length, const char* name, int32_t name_length, int32_t byte14,
                                          int32_t byte15, const uint8_t* first_template, const uint8_t* second_template,
                                          int32_t channel, uint32_t timeout_ms) {
  // Does not use add_fingerprint, which is tied to the Finger kind. No validity is set, as the
  // parameters have none.
  kac::BiometricUser user = kac::user_of(card, card_length, pin, pin_length, name, name_length, byte14, byte15);
  user.first = first_template;
  user.second = second_template;
  return core::code(kac::add_user(Biometric::Vein, unsigned_arg(address), user, channel_arg(channel), timeout_ms));
}

QELTA_API int32_t QELTA_CALL kacAddVenaExOne(int32_t address, const uint8_t* card, int32_t card_length, const char* pin,
                                             int32_t pin_length, const char* name, int32_t name_length, int32_t byte14,
                                             int32_t byte15, int32_t template_byte, const uint8_t* vein_template,
                                             int32_t channel, uint32_t timeout_ms) {
  kac::BiometricUser user = kac::user_of(card, card_length, pin, pin_length, name, name_length, byte14, byte15);
  // This kind takes a single template, so `second` is not assigned; the low byte of template_byte
  // goes along with it.
  user.first = vein_template;
  user.template_byte = static_cast<uint8_t>(template_byte);
  return core::code(kac::add_user(Biometric::VeinOne, unsigned_arg(address), user, channel_arg(channel), timeout_ms));
}

}  // extern "C"
