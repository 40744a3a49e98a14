/*
 * Turns one raw input into a call of a record builder or of the M5 file conversion. The first byte
 * picks a function from a table, and the rest goes to an argument reader that hands out numbers,
 * texts and byte blocks from a single advancing position. The order in which a function draws its
 * arguments is therefore the layout of its input. The reader owns the texts and blocks it hands
 * out and outlives the call that uses them.
 */
#include "builder_targets.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qelta.h"

namespace qelta::fuzz {
namespace {

// Takes arguments from the input as it goes; past its end every number is 0 and every text null.
class Arguments {
 public:
  Arguments(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // One signed byte gives small values of either sign, and three byte values are remapped to reach
  // the extremes: 0x80 gives INT32_MIN, 0x7F INT32_MAX and 0x7E 225. So 0x05 is 5 and 0xFF is -1.
  int32_t number() {
    if (at_ >= size_) return 0;
    const auto b = static_cast<int8_t>(data_[at_++]);
    switch (b) {
      case INT8_MIN:
        return INT32_MIN;
      case INT8_MAX:
        return INT32_MAX;
      case INT8_MAX - 1:
        return 225;  // the "field absent" value of several option bytes
      default:
        return b;
    }
  }

  // A text of its own heap allocation, so that a read past its terminator shows.
  const char* text() {
    if (at_ >= size_) return nullptr;
    const uint8_t length = data_[at_++];
    if (length == 0xFF) return nullptr;
    // The length byte is cut to what is left: a length of 10 with 3 bytes remaining gives 3
    // characters. Zero bytes among them are kept, so the C string may end earlier.
    const size_t n = std::min<size_t>(length, size_ - at_);
    texts_.push_back(std::make_unique<char[]>(n + 1));
    for (size_t i = 0; i < n; ++i) texts_.back()[i] = static_cast<char>(data_[at_ + i]);
    texts_.back()[n] = '\0';
    at_ += n;
    return texts_.back().get();
  }

  // A text the caller says has `length` characters: at least that many (at most 1024) before
  // its terminator.
  const char* text(int32_t length) {
    const char* t = text();
    if (t == nullptr) return nullptr;
    std::string padded(t);
    const auto n = static_cast<size_t>(std::clamp(length, 0, 1024));
    // Pads but never cuts: length 5 with "AB" gives "AB111", while a longer text stays whole. A
    // negative length clamps to 0 and adds nothing.
    if (padded.size() < n) padded.resize(n, '1');
    texts_.push_back(std::make_unique<char[]>(padded.size() + 1));
    padded.copy(texts_.back().get(), padded.size());
    texts_.back()[padded.size()] = '\0';
    return texts_.back().get();
  }

  // Data the caller says holds `length` bytes (a builder reads no more than its limit, so at most
  // 1024 are given); a null pointer when the input says so.
  const uint8_t* bytes(int32_t length) {
    // The flag byte is consumed even when it is not 0xFF, so the data starts after it. With the
    // input used up, the result is a zero-filled block, not null.
    if (at_ < size_ && data_[at_++] == 0xFF) return nullptr;
    const size_t n = static_cast<size_t>(std::clamp(length, 0, 1024));
    blobs_.push_back(std::make_unique<uint8_t[]>(n + 1));
    for (size_t i = 0; i < n && at_ < size_; ++i) blobs_.back()[i] = data_[at_++];
    return blobs_.back().get();
  }

  std::vector<uint8_t> rest() const { return {data_ + std::min(at_, size_), data_ + size_}; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  // Growing these vectors moves only the owning pointers, so addresses handed out earlier stay
  // valid.
  std::vector<std::unique_ptr<char[]>> texts_;
  std::vector<std::unique_ptr<uint8_t[]>> blobs_;
};

// An output of exactly its documented size on the heap.
struct Output {
  explicit Output(size_t size) : bytes(new uint8_t[size]()) {}
  uint8_t* data() const { return bytes.get(); }
  std::unique_ptr<uint8_t[]> bytes;
};

int32_t tkb_record(Arguments& a) {
  Output out(128);
  int32_t length = 0;
  // Each value is drawn in its own declaration because the evaluation order of function arguments
  // is unspecified; drawing inside the call could give one input different meanings.
  const int32_t leading = a.number(), format = a.number(), card_length = a.number();
  const char* card = a.text(card_length);
  const int32_t second_size = a.number();
  const char* second = a.text();
  const int32_t third_size = a.number(), third_kind = a.number(), kind1 = a.number();
  const char* kind2 = a.text();
  const int32_t date_flag = a.number();
  const char* start = a.text();
  const char* end = a.text();
  const int32_t option = a.number(), low = a.number(), high = a.number(), extra_length = a.number();
  const uint8_t* extra = a.bytes(extra_length);
  return ksTKBConstructRecord(leading, format, card_length, card, second_size, second, third_size, third_kind, kind1,
                              kind2, date_flag, start, end, option, low, high, extra_length, extra, out.data(),
                              &length);
}

int32_t qv_record(Arguments& a) {
  Output out(23);
  int32_t length = 0;
  const int32_t leading = a.number();
  const char* card = a.text();
  const int32_t option1 = a.number(), option2 = a.number(), extra_length = a.number();
  const uint8_t* extra = a.bytes(extra_length);
  return ksQVConstructRecord(leading, card, option1, option2, extra_length, extra, out.data(), &length);
}

int32_t kac_record(Arguments& a) {
  Output out(32);
  int32_t length = 0;
  // The length is drawn before its data because the block or padding is sized from it.
  const int32_t card_length = a.number();
  const uint8_t* card = a.bytes(card_length);
  const int32_t pin_length = a.number();
  const char* pin = a.text(pin_length);
  const int32_t name_length = a.number();
  const char* name = a.text(name_length);
  const int32_t byte14 = a.number(), byte15 = a.number();
  return ksConstructRecordLOV(0, 0, card_length, card, pin_length, pin, name_length, name, byte14, byte15, out.data(),
                              &length);
}

int32_t zwl_record(Arguments& a) {
  Output out(128);
  int32_t length = 0;
  const int32_t head = a.number(), id_format = a.number(), id_length = a.number();
  const char* id = a.text(id_length);
  const int32_t digit_width = a.number();
  const char* digits = a.text();
  const int32_t option_width = a.number(), option_type = a.number(), option_byte = a.number();
  const char* option_text = a.text();
  const int32_t date_switch = a.number();
  const char* first = a.text();
  const char* second = a.text();
  const int32_t x = a.number(), y_low = a.number(), y_high = a.number(), tail_length = a.number();
  const uint8_t* tail = a.bytes(tail_length);
  return ksConstructRecord(head, id_format, id_length, id, digit_width, digits, option_width, option_type, option_byte,
                           option_text, date_switch, first, second, x, y_low, y_high, tail_length, tail, out.data(),
                           &length);
}

// The rest of the input as an M5 dump file, converted to text.
int32_t m5_file(Arguments& a) {
  // A writable array, since mkstemp replaces the X's in place with the name it created.
  char dump[] = "/tmp/qelta-fuzz-m5-XXXXXX";
  const int fd = mkstemp(dump);
  if (fd < 0) return -1;
  const std::vector<uint8_t> bytes = a.rest();
  // An empty dump skips the write and is still converted, as a file of zero length.
  const bool written = bytes.empty() || write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  const std::string text = std::string(dump) + ".txt";
  const int32_t s = written ? kacM5BinToTxt(dump, text.c_str(), 0, 0) : -1;
  std::remove(text.c_str());
  std::remove(dump);
  return s;
}

// The position in this table is what the first input byte selects, so reordering or adding entries
// changes what saved inputs run.
constexpr int32_t (*kBuilders[])(Arguments&) = {tkb_record, qv_record, kac_record, zwl_record, m5_file};

}  // namespace

size_t builder_count() { return std::size(kBuilders); }

int32_t run_builder(const uint8_t* input, size_t size) {
  // Without a first byte there is nothing to select, and size - 1 would wrap around.
  if (size == 0) return 0;
  Arguments args(input + 1, size - 1);
  // With five entries, a first byte of 7 gives 7 % 5 = 2, which is kac_record.
  return kBuilders[input[0] % builder_count()](args);
}

}  // namespace qelta::fuzz
