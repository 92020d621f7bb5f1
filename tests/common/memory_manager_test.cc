#include "codec/common/memory_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "codec/common/codec_common.h"
#include "codec/common/error_manager.h"

namespace plorvex {
namespace {

// A bare codec head with its own error and memory managers.
class MemoryManagerTest : public ::testing::Test {
 protected:
  MemoryManagerTest() {
    init_error_manager(&errors_);
    codec_.error_manager = &errors_;
    init_memory_manager(codec_);
    codec_.state = GlobalState::encoder_start;
  }
  ~MemoryManagerTest() override { destroy_codec(codec_); }

  MemoryManager& memory() { return *codec_.memory_manager; }

  // Runs f, which must stop with the given message (and first parameter, when given).
  template <class F>
  void expect_fatal(F f, MessageCode code, int parameter = INT_MIN) {
    try {
      f();
      ADD_FAILURE() << "expected message " << code;
    } catch (const CodecError& error) {
      EXPECT_EQ(error.code(), code) << error.what();
      if (parameter != INT_MIN) {
        EXPECT_EQ(errors_.message_params.i[0], parameter) << error.what();
      }
      // The failing object has been released.
      EXPECT_EQ(codec_.memory_manager, nullptr);
    }
  }

  ErrorManager errors_;
  CodecCommon codec_;
};

TEST(MemoryLimitText, ParsesThousandsOrMillionsAndSaturates) {
  struct Case {
    const char* text;
    bool converts;
    MemoryLimit limit;
  };
  // The limit is as wide as a pointer: 3000m and more fit on 64-bit builds only.
  constexpr long long most = std::numeric_limits<MemoryLimit>::max();
  const Case cases[] = {
      {"64", true, 64000},
      {"2M", true, 2000000},
      {"2m", true, 2000000},
      {"12k", true, 12000},  // any other letter means thousands
      {"0", true, 0},
      {"99999999999", true, static_cast<MemoryLimit>(std::min(99999999999000LL, most))},
      {"3000m", true, static_cast<MemoryLimit>(std::min(3000000000LL, most))},
      {"9223372036854775807m", true, std::numeric_limits<MemoryLimit>::max()},
      {"lots", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    MemoryLimit limit = 0;
    EXPECT_EQ(parse_memory_limit(c.text, &limit), c.converts) << c.text;
    if (c.converts) {
      EXPECT_EQ(limit, c.limit) << c.text;
    }
  }
}

TEST(MemoryLimitText, EnvironmentSetsTheLimitOfANewManager) {
  const char* saved = std::getenv("JPEGMEM");
  const std::string previous = saved != nullptr ? saved : "";
  const struct {
    const char* value;
    MemoryLimit limit;
  } cases[] = {{"64", 64000}, {"2M", 2000000}, {"none", 0}};
  for (const auto& c : cases) {
    setenv("JPEGMEM", c.value, 1);
    ErrorManager errors;
    init_error_manager(&errors);
    CodecCommon codec;
    codec.error_manager = &errors;
    init_memory_manager(codec);
    EXPECT_EQ(codec.memory_manager->max_memory_to_use, c.limit) << c.value;
    destroy_codec(codec);
  }
  if (saved != nullptr) {
    setenv("JPEGMEM", previous.c_str(), 1);
  } else {
    unsetenv("JPEGMEM");
  }
}

TEST_F(MemoryManagerTest, ObjectsAreAlignedAndRoundedTo32Bytes) {
  for (int pool : {pool_permanent, pool_image}) {
    auto* first = static_cast<uint8_t*>(memory().alloc_small(codec_, pool, 1));
    auto* second = static_cast<uint8_t*>(memory().alloc_small(codec_, pool, 33));
    auto* third = static_cast<uint8_t*>(memory().alloc_small(codec_, pool, 64));
    for (uint8_t* p : {first, second, third}) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
    // Consecutive objects of one pool block sit one rounded size apart.
    EXPECT_EQ(second - first, 32);
    EXPECT_EQ(third - second, 64);
    // A request larger than the block's slop gets a block of its own, still aligned.
    auto* big = static_cast<uint8_t*>(memory().alloc_small(codec_, pool, 40000));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % 32, 0u);
    for (size_t size : {size_t{1}, size_t{100}, size_t{5000}}) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(memory().alloc_large(codec_, pool, size)) % 32, 0u);
    }
  }
  CoefBlockArray blocks = memory().alloc_block_array(codec_, pool_image, 3, 2);
  EXPECT_EQ(blocks[1] - blocks[0], 3);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[0]) % 32, 0u);
}

TEST_F(MemoryManagerTest, FreeingAPoolReturnsEveryByteItTook) {
  const uint64_t before = memory().total_allocated();
  for (int i = 0; i < 100; ++i) memory().alloc_small(codec_, pool_image, 300);
  memory().alloc_large(codec_, pool_image, 100000);
  memory().alloc_block_array(codec_, pool_image, 10, 10);
  EXPECT_GT(memory().total_allocated(), before + 100000);
  memory().free_pool(codec_, pool_image);
  EXPECT_EQ(memory().total_allocated(), before);
}

TEST_F(MemoryManagerTest, LargeObjectsComeZeroFilledAgainAfterTheirMemoryWasUsed) {
  // Sizes below and above the one from which huge pages are asked for.
  for (size_t size : {size_t{100000}, size_t{9} << 20}) {
    const uint64_t before = memory().total_allocated();
    auto* first = static_cast<uint8_t*>(memory().alloc_large(codec_, pool_image, size));
    // The rounded size, the block header (a pointer and three sizes: 32 bytes on a 64-bit
    // machine, 16 on a 32-bit one) and the alignment slack.
    const size_t header = 4 * sizeof(void*);
    EXPECT_EQ(memory().total_allocated(), before + ((size + 31) & ~size_t{31}) + header + 31) << size;
    std::memset(first, 0xAB, size);
    memory().free_pool(codec_, pool_image);
    EXPECT_EQ(memory().total_allocated(), before);
    auto* second = static_cast<uint8_t*>(memory().alloc_large(codec_, pool_image, size));
    size_t nonzero = 0;
    for (size_t i = 0; i < size; ++i) nonzero += second[i] != 0;
    EXPECT_EQ(nonzero, 0u) << size;
    memory().free_pool(codec_, pool_image);
  }
}

TEST_F(MemoryManagerTest, InvalidPoolIsMessage14WithThePoolValue) {
  expect_fatal([&] { memory().alloc_small(codec_, 2, 16); }, msg_bad_pool_id, 2);
}

TEST_F(MemoryManagerTest, InvalidPoolIsRefusedByEveryEntry) {
  expect_fatal([&] { memory().alloc_large(codec_, -1, 16); }, msg_bad_pool_id, -1);
}

TEST_F(MemoryManagerTest, VirtualArraysOutsideTheImagePoolAreRefused) {
  expect_fatal([&] { memory().request_virt_block_array(codec_, pool_permanent, true, 4, 4, 1); },
               msg_bad_pool_id, 0);
}

TEST_F(MemoryManagerTest, FreeingAnInvalidPoolIsRefused) {
  expect_fatal([&] { memory().free_pool(codec_, 7); }, msg_bad_pool_id, 7);
}

TEST_F(MemoryManagerTest, OversizedRequestsAreMessage54WithTheirCase) {
  expect_fatal([&] { memory().alloc_small(codec_, pool_image, 1000000001); }, msg_out_of_memory, 7);
}

TEST_F(MemoryManagerTest, OversizedLargeRequestIsCase8) {
  expect_fatal([&] { memory().alloc_large(codec_, pool_image, 1000000001); }, msg_out_of_memory, 8);
}

TEST_F(MemoryManagerTest, LargeRequestTooBigAfterRoundingIsCase3) {
  expect_fatal([&] { memory().alloc_large(codec_, pool_image, 1000000000); }, msg_out_of_memory, 3);
}

TEST_F(MemoryManagerTest, ArraysBeyondTheLimitNeedBackingStore) {
  memory().max_memory_to_use = 64000;
  memory().request_virt_block_array(codec_, pool_image, true, 100, 100, 1);  // 1.28 MB
  expect_fatal([&] { memory().realize_virt_arrays(codec_); }, msg_no_backing_store);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLORVEX_CLANG_ASAN 1
#endif
#endif

// The coefficient array of a 65500 x 65500 grayscale frame takes 8.6 GB. On 64-bit builds
// the budget rule counts it like any other: a 1 GB limit refuses it for want of backing
// store, and a limit above its size (or none) holds it; only the touched rows take memory.
// 32-bit builds cannot address it and report the overflow of the arrays' total.
TEST_F(MemoryManagerTest, FramesPastFourGigabytesFollowTheBudgetRule) {
  constexpr uint32_t side = 8188;  // blocks per row and rows of 65500 pixels
  memory().max_memory_to_use = static_cast<MemoryLimit>(std::min<long long>(1000000000, INT32_MAX));
  memory().request_virt_block_array(codec_, pool_image, true, side, side, 1);
  if (sizeof(MemoryLimit) < 8) {
    expect_fatal([&] { memory().realize_virt_arrays(codec_); }, msg_out_of_memory, 11);
    return;
  }
  expect_fatal([&] { memory().realize_virt_arrays(codec_); }, msg_no_backing_store);
#if defined(__SANITIZE_ADDRESS__) || defined(PLORVEX_CLANG_ASAN)
  GTEST_SKIP() << "the address sanitizer's allocator would shadow the whole 8.6 GB";
#else
  for (const long long limit : {9000000000LL, 0LL}) {
    SCOPED_TRACE(limit);
    if (codec_.memory_manager == nullptr) init_memory_manager(codec_);  // released by the refusal
    codec_.state = GlobalState::encoder_start;
    memory().max_memory_to_use = static_cast<MemoryLimit>(limit);
    VirtualBlockArray* array = memory().request_virt_block_array(codec_, pool_image, true, side, side, 1);
    memory().realize_virt_arrays(codec_);
    ASSERT_NE(array->buffer, nullptr);
    EXPECT_GT(memory().total_allocated(), uint64_t{side} * side * sizeof(CoefBlock));
    CoefBlockArray first = memory().access_virt_block_array(codec_, array, 0, 1, true);
    first[0][side - 1][63] = 7;
    EXPECT_EQ(first[0][side - 1][63], 7);
    // The far end of the 8.6 GB, read before any write, is zero.
    CoefBlockArray last = memory().access_virt_block_array(codec_, array, side - 1, 1, false);
    EXPECT_EQ(last[0][side - 1][63], 0);
    memory().free_pool(codec_, pool_image);
  }
#endif
}

TEST_F(MemoryManagerTest, ArraysWithinTheLimitAreRealized) {
  memory().max_memory_to_use = 4000000;
  VirtualBlockArray* array = memory().request_virt_block_array(codec_, pool_image, true, 100, 100, 1);
  memory().realize_virt_arrays(codec_);
  EXPECT_NE(array->buffer, nullptr);
}

TEST_F(MemoryManagerTest, PreZeroedRowsReadAsZeroBeforeAnyWrite) {
  VirtualBlockArray* blocks = memory().request_virt_block_array(codec_, pool_image, true, 3, 8, 2);
  memory().realize_virt_arrays(codec_);
  CoefBlockArray rows = memory().access_virt_block_array(codec_, blocks, 6, 2, false);
  for (int r = 0; r < 2; ++r) {
    for (int b = 0; b < 3; ++b) {
      for (int k = 0; k < 64; ++k) ASSERT_EQ(rows[r][b][k], 0);
    }
  }
}

TEST_F(MemoryManagerTest, WrittenRowsKeepTheirDataAndReturnRowsFromStartRow) {
  VirtualBlockArray* array = memory().request_virt_block_array(codec_, pool_image, false, 2, 6, 3);
  memory().realize_virt_arrays(codec_);
  for (uint32_t row = 0; row < 6; row += 3) {
    CoefBlockArray rows = memory().access_virt_block_array(codec_, array, row, 3, true);
    for (uint32_t r = 0; r < 3; ++r) rows[r][1][5] = static_cast<int16_t>(100 + row + r);
  }
  CoefBlockArray rows = memory().access_virt_block_array(codec_, array, 2, 3, false);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(rows[r][1][5], 102 + r);
}

// Every way an access can be bogus, each on a fresh array of 8 rows with max_access 2.
TEST(VirtualArrayAccess, BogusAccessesAreMessage22) {
  struct Case {
    const char* what;
    bool pre_zero;
    bool realize;
    uint32_t written_rows;  // rows 0.. written before the access
    uint32_t start_row, num_rows;
    bool writable;
  };
  const Case cases[] = {
      {"read of rows never written without pre_zero", false, true, 0, 0, 1, false},
      {"read beyond the written rows without pre_zero", false, true, 2, 2, 2, false},
      {"write that skips rows", true, true, 0, 6, 2, true},
      {"write that skips rows after written ones", false, true, 2, 4, 1, true},
      {"access past the last row", true, true, 0, 7, 2, false},
      {"more rows than max_access", true, true, 0, 0, 3, false},
      {"access before realize", true, false, 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    ErrorManager errors;
    init_error_manager(&errors);
    CodecCommon codec;
    codec.error_manager = &errors;
    init_memory_manager(codec);
    MemoryManager& memory = *codec.memory_manager;
    VirtualBlockArray* array = memory.request_virt_block_array(codec, pool_image, c.pre_zero, 4, 8, 2);
    if (c.realize) memory.realize_virt_arrays(codec);
    for (uint32_t row = 0; row < c.written_rows; ++row)
      memory.access_virt_block_array(codec, array, row, 1, true);
    try {
      memory.access_virt_block_array(codec, array, c.start_row, c.num_rows, c.writable);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const CodecError& error) {
      EXPECT_EQ(error.code(), msg_bad_virtual_access) << c.what;
    }
    destroy_codec(codec);
  }
}

// A 65500 x 65500 grayscale frame needs 8188 x 8188 blocks, about 8.6 GB: more than the
// 32-bit size of the arrays' budget can count, so it is refused even with no limit.
uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size_pages = 0, resident_pages = 0;
  statm >> size_pages >> resident_pages;
  return resident_pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// A 30000 x 30000 grayscale frame (3750 x 3750 blocks, about 1.8 GB) is held in memory,
// but costs physical memory only for the rows that are touched.
TEST_F(MemoryManagerTest, LargeArrayCostsMemoryOnlyForTouchedRows) {
  VirtualBlockArray* array = memory().request_virt_block_array(codec_, pool_image, true, 3750, 3750, 1);
  const uint64_t before = resident_bytes();
  memory().realize_virt_arrays(codec_);
  ASSERT_NE(array->buffer, nullptr);
  const uint64_t realized = resident_bytes();
  EXPECT_LT(realized, before + 8 * 1000 * 1000) << "realizing touched the array";

  CoefBlockArray last = memory().access_virt_block_array(codec_, array, 3749, 1, false);
  EXPECT_EQ(last[0][3749][63], 0);
  for (uint32_t row = 0; row < 8; ++row) {
    CoefBlockArray rows = memory().access_virt_block_array(codec_, array, row, 1, true);
    for (uint32_t b = 0; b < 3750; ++b) rows[0][b][0] = static_cast<int16_t>(b);
  }
  EXPECT_EQ(memory().access_virt_block_array(codec_, array, 7, 1, false)[0][3749][0], 3749);
  EXPECT_LT(resident_bytes(), before + 16 * 1000 * 1000);
}

}  // namespace
}  // namespace plorvex
