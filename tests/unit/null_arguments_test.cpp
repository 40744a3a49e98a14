// Null pointers at the C boundary: where an export needs data of a nonzero length and gets none,
// it refuses with 1009 and writes nothing; a null pointer with length 0 is fine.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "qelta.h"

namespace {

TEST(NullArguments, RecordBuildersRefuseMissingDataAndTakeEmptyOnes) {
  std::array<uint8_t, 128> record{};
  record.fill(0xEE);
  int32_t length = -1;
  EXPECT_EQ(ksConstructRecord(1, 0, 4, "1234", 0, "", 0, 0, 0, nullptr, 0, nullptr, nullptr, 225,
                              225, 0, 3, nullptr, record.data(), &length),
            QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(length, -1);
  for (uint8_t b : record) ASSERT_EQ(b, 0xEE);
  EXPECT_EQ(ksConstructRecord(1, 0, 4, "1234", 0, "", 0, 0, 0, nullptr, 0, nullptr, nullptr, 225,
                              225, 0, 0, nullptr, record.data(), &length),
            QELTA_OK);

  // A kind-2 third field with a null text writes its kind byte only.
  record.fill(0xEE);
  EXPECT_EQ(ksTKBConstructRecord(1, 0, 2, "12", 0, "", 4, 2, 0, nullptr, 0, nullptr, nullptr, 225,
                                 225, 0, 0, nullptr, record.data(), &length),
            QELTA_OK);
}

}  // namespace
