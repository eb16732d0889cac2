/*
 * Tests for platform::IdlePool, a pool of idle items keyed by string. take hands out the most
 * recently put item of a key. Items idle longer than the limit are dropped when the pool is next
 * used. Per-key and total limits drop the oldest items first. The fixture replaces the tick source
 * with m_now so that time can be stepped, including across the 32-bit wrap. Counted tracks how
 * many items are alive, so the tests can show that dropped items are destroyed.
 */
#include "platform/http/IdlePool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/Clock.h"

namespace {

// An item that counts how many of its kind are alive.
struct Counted {
  explicit Counted(int v, int& alive) : value(v), alive(&alive) { ++alive; }
  // The moved-from object gets a null pointer so that only the moved-to copy decrements the count.
  Counted(Counted&& o) noexcept : value(o.value), alive(o.alive) { o.alive = nullptr; }
  Counted& operator=(Counted&&) = delete;
  ~Counted() {
    if (alive) --*alive;
  }
  int value;
  int* alive;
};

class IdlePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTickSource([this] { return m_now; });
  }
  void TearDown() override { platform::SetTickSource(nullptr); }

  // This is 4096 ticks below the wrap; elapsed times must be computed modulo 2^32.
  uint32_t m_now = 0xFFFFF000u;  // near the wrap of the tick
  int m_alive = 0;
};

TEST_F(IdlePoolTest, HandsOutTheLastKeptOfTheKey) {
  platform::IdlePool<Counted> pool(4, 8, 1000);
  pool.put("a", Counted(1, m_alive));
  pool.put("b", Counted(2, m_alive));
  pool.put("a", Counted(3, m_alive));
  EXPECT_EQ(pool.take("a")->value, 3);
  EXPECT_EQ(pool.take("a")->value, 1);
  EXPECT_FALSE(pool.take("a"));
  EXPECT_EQ(pool.take("b")->value, 2);
  EXPECT_EQ(m_alive, 0);
}

TEST_F(IdlePoolTest, DropsWhatWaitedTooLongAcrossTheTickWrap) {
  platform::IdlePool<Counted> pool(4, 8, 1000);
  pool.put("a", Counted(1, m_alive));
  m_now += 600;
  pool.put("a", Counted(2, m_alive));
  // m_now becomes 0xFFFFF000 + 600 + 4096, which wraps to 600. Both "a" items exceed the 1000 ms
  // limit and go during put("b"), leaving one alive.
  m_now += 0x1000;  // past the wrap: the first waited 4696 ms, the second 4096 ms
  pool.put("b", Counted(3, m_alive));
  EXPECT_EQ(m_alive, 1);
  EXPECT_FALSE(pool.take("a"));
  m_now += 1000;
  // Exactly 1000 ms idle is kept, so the comparison is strictly greater than the limit.
  EXPECT_EQ(pool.take("b")->value, 3) << "exactly the limit is not too long";
}

TEST_F(IdlePoolTest, LimitsDropTheOldestFirst) {
  platform::IdlePool<Counted> pool(2, 3, 1000);
  // The first argument is the per-key limit of two, so item 1, the oldest of "a", is destroyed.
  for (int i = 1; i <= 3; ++i) pool.put("a", Counted(i, m_alive));  // 1 goes: two per key
  pool.put("b", Counted(4, m_alive));
  // The total limit of three drops item 2, the oldest left, and not the newer "b" item.
  pool.put("c", Counted(5, m_alive));  // 2 goes: three in all
  EXPECT_EQ(m_alive, 3);
  EXPECT_EQ(pool.take("a")->value, 3);
  EXPECT_FALSE(pool.take("a"));
  pool.clear();
  EXPECT_EQ(m_alive, 0);
  EXPECT_EQ(pool.size(), 0u);
}

}  // namespace
