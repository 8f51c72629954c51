#include "platform/LargeBlock.h"

#include <gtest/gtest.h>

#include <cstring>

// A block is writable over its whole size; a block let go comes back for a
// request of about its size (no new pages to fault in), never for a much
// smaller one, which would tie a large scan's memory up in a small one.
TEST(LargeBlock, LetGoBlocksComeBackForRequestsOfAboutTheirSize)
{
    constexpr std::size_t Size = 8 * 1024 * 1024 + 123;
    auto block = platform::allocateLargeBlock(Size);
    ASSERT_TRUE(block);
    std::memset(block.get(), 0x5A, Size);
    const char* first = block.get();
    block.reset();

    auto again = platform::allocateLargeBlock(Size - 4096);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.get(), first);
    std::memset(again.get(), 0x11, Size - 4096);
    auto other = platform::allocateLargeBlock(Size);   // while the first is taken
    ASSERT_TRUE(other);
    EXPECT_NE(other.get(), first);
    again.reset();
    other.reset();

    auto small = platform::allocateLargeBlock(Size / 4);
    ASSERT_TRUE(small);
    std::memset(small.get(), 0x22, Size / 4);

    EXPECT_FALSE(platform::allocateLargeBlock(0));
    EXPECT_FALSE(platform::allocateLargeBlock(SIZE_MAX - 1));
}
