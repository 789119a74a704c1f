// A queue that keeps its first entry inside itself behaves like one whose
// entries are all allocated: same entries in the same order, same domain
// counts, whatever mix of adds, pops, prepends, voiding and clearing.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "StageFixture.h"
#include "foundation/ChunkAllocator.h"
#include "movie/ActionQueue.h"
#include "movie/MovieTimeline.h"

using stage_test::TrustedDomain;

namespace {

// Entries are told apart by their address in this array; the tests never compare its contents.
const uint8_t kBytes[16] = {};

// A snapshot without the list links, so queues that store their entries differently can still be
// compared.
struct Entry {
  const uint8_t* action;
  Timeline* target;
  ActionDomain* domain;
};

std::vector<Entry> Entries(const ActionQueue& q) {
  std::vector<Entry> out;
  for (QueuedAction* a = q.Head(); a; a = a->next) out.push_back({a->action, a->target, a->domain});
  return out;
}

// Two queues of each kind, so prepends go both ways and between kinds.
struct Side {
  // Declared before the queues and so destroyed after them, since their entries point to it.
  TrustedDomain domain;
  ActionQueue a;
  ActionQueue b;
  explicit Side(bool inlineFirst) : a(inlineFirst), b(inlineFirst) {}
};

TEST(ActionQueueInlineTest, SameAsAllocatedEntries) {
  MovieTimeline first{nullptr};
  MovieTimeline second{nullptr};
  first.version = 6;
  second.version = 6;
  Timeline* movies[2] = {&first, &second};
  std::mt19937 random(1234);
  for (int32_t round = 0; round < 200; ++round) {
    Side plain(false);
    Side kept(true);
    for (int32_t step = 0; step < 40; ++step) {
      // All random values are drawn before the loop over the two sides. Drawing inside it would
      // give each side a different operation.
      const uint32_t op = random() % 8;
      const bool toA = random() % 2;
      // At most 7, so the range up to kBytes + 16 is never empty and each add is expected to
      // succeed.
      const uint32_t at = random() % 8;
      Timeline* target = movies[random() % 2];
      const bool clear = random() % 4 == 0;
      for (Side* s : {&plain, &kept}) {
        ActionQueue& q = toA ? s->a : s->b;
        ActionQueue& other = toA ? s->b : s->a;
        switch (op) {
          case 0:
          case 1:
            EXPECT_TRUE(q.Add(kBytes + at, kBytes + 16, target, -1, &s->domain, nullptr));
            break;
          case 2:
            EXPECT_TRUE(q.AddList(kBytes + at, kBytes + 16, target, &s->domain));
            break;
          case 3:
          case 4:
            // Nothing checks for an entry first, so popping an empty queue is tested too and must
            // do nothing on either side.
            q.PopFront();
            break;
          case 5:
            EXPECT_TRUE(q.PrependQueue(other));
            EXPECT_TRUE(other.Empty());
            break;
          case 6:
            q.RemoveTarget(target, false);
            break;
          default:
            // Clears in only one of four such steps, so queues have time to grow.
            if (clear) q.Clear();
            break;
        }
      }
      // Entries compare by what they hold; domains differ by side.
      for (ActionQueue* pair : {&plain.a, &plain.b}) {
        ActionQueue& mine = pair == &plain.a ? kept.a : kept.b;
        std::vector<Entry> x = Entries(*pair);
        std::vector<Entry> y = Entries(mine);
        // Sizes must match before x and y are read with the same index.
        ASSERT_EQ(x.size(), y.size());
        for (size_t i = 0; i < x.size(); ++i) {
          EXPECT_EQ(x[i].action, y[i].action);
          EXPECT_EQ(x[i].target, y[i].target);
          EXPECT_EQ(x[i].domain != nullptr, y[i].domain != nullptr);
        }
        EXPECT_EQ(pair->Count(), mine.Count());
        EXPECT_EQ(pair->Empty(), mine.Empty());
      }
      // Compared after every step, so a missing or doubled retain shows up at the operation that
      // caused it.
      EXPECT_EQ(plain.domain.retains, kept.domain.retains);
      EXPECT_EQ(plain.domain.releases, kept.domain.releases);
    }
    plain.a.Clear();
    plain.b.Clear();
    kept.a.Clear();
    kept.b.Clear();
    // With both queues empty, each retain must have had its release.
    EXPECT_EQ(kept.domain.retains, kept.domain.releases);
  }
}

TEST(ActionQueueInlineTest, OneEntryNeedsNoAllocation) {
  MovieTimeline movie{nullptr};
  movie.version = 6;
  TrustedDomain domain;
  ActionQueue q(true);
  // 0 makes the next allocation fail and -1 lifts the limit. Results wait in locals until
  // allocation works again.
  AllocFailAfter(0);
  const bool first = q.Add(kBytes, kBytes + 1, &movie, -1, &domain, nullptr);
  const bool second = q.Add(kBytes + 1, kBytes + 2, &movie, -1, &domain, nullptr);
  AllocFailAfter(-1);
  EXPECT_TRUE(first);
  // The inline place is taken, so a second entry needs memory. The refused add must leave the
  // count at 1.
  EXPECT_FALSE(second);
  EXPECT_EQ(q.Count(), 1);
  // Popped, the inline place takes the next entry again.
  q.PopFront();
  AllocFailAfter(0);
  const bool again = q.Add(kBytes + 2, kBytes + 3, &movie, -1, &domain, nullptr);
  AllocFailAfter(-1);
  EXPECT_TRUE(again);
  EXPECT_EQ(q.Head()->action, kBytes + 2);
  // Two adds succeeded and one entry was popped. A retain left behind by the refused add would
  // make this 3.
  EXPECT_EQ(domain.retains, 2);
  EXPECT_EQ(domain.releases, 1);
}

// AddList takes and refuses what Add with handler -1 and no movie does,
// on an empty queue of either kind and on one holding an entry.
TEST(ActionQueueInlineTest, AddListAsAdd) {
  MovieTimeline movie{nullptr};
  movie.version = 6;
  // The flags choose between a real pointer and null, because the domains are created anew for
  // each combination.
  struct Case {
    const uint8_t* action;
    const uint8_t* end;
    bool target;
    bool domain;
    bool locked;
  };
  // Covers a normal range, an empty one, a reversed one, null ends, a missing target, a missing
  // domain and a locked queue. No expected result is listed, as whatever Add returns is the
  // standard for AddList.
  const Case cases[] = {
      {kBytes, kBytes + 4, true, true, false},   {kBytes + 4, kBytes + 4, true, true, false},
      {kBytes + 4, kBytes, true, true, false},   {kBytes, nullptr, true, true, false},
      {nullptr, nullptr, true, true, false},     {nullptr, kBytes, true, true, false},
      {kBytes, kBytes + 4, false, true, false},  {kBytes, kBytes + 4, true, false, false},
      {kBytes, kBytes + 4, true, true, true},
  };
  for (const Case& c : cases) {
    for (const bool inlineFirst : {false, true}) {
      for (const bool busy : {false, true}) {
        TrustedDomain d1;
        TrustedDomain d2;
        ActionQueue byAdd(inlineFirst);
        ActionQueue byList(inlineFirst);
        if (busy) {
          // Added before the lock is set, so the locked case also starts with one entry.
          byAdd.Add(kBytes + 1, kBytes + 2, &movie, -1, &d1, nullptr);
          byList.Add(kBytes + 1, kBytes + 2, &movie, -1, &d2, nullptr);
        }
        byAdd.SetLocked(c.locked);
        byList.SetLocked(c.locked);
        Timeline* t = c.target ? &movie : nullptr;
        const bool added = byAdd.Add(c.action, c.end, t, -1, c.domain ? &d1 : nullptr, nullptr);
        EXPECT_EQ(byList.AddList(c.action, c.end, t, c.domain ? &d2 : nullptr), added);
        // The walk below stops at the shorter list, so only this check would notice an extra
        // entry.
        ASSERT_EQ(byAdd.Count(), byList.Count());
        const QueuedAction* x = byAdd.Head();
        const QueuedAction* y = byList.Head();
        for (; x && y; x = x->next, y = y->next) {
          EXPECT_EQ(x->action, y->action);
          EXPECT_EQ(x->actionEnd, y->actionEnd);
          EXPECT_EQ(x->target, y->target);
          EXPECT_EQ(x->handlerId, y->handlerId);
          EXPECT_EQ(x->extra, y->extra);
        }
        EXPECT_EQ(d1.retains, d2.retains);
        // Clear has to empty a locked queue as well: the locked case also expects byList to be
        // empty afterwards.
        byAdd.Clear();
        byList.Clear();
        EXPECT_EQ(d2.retains, d2.releases);
        EXPECT_TRUE(byList.Empty());
      }
    }
  }
}

TEST(ActionQueueInlineTest, PrependWithoutMemoryMovesNothing) {
  MovieTimeline movie{nullptr};
  movie.version = 6;
  TrustedDomain domain;
  ActionQueue from(true);
  ActionQueue into;
  // This entry takes the place inside the queue and the next one is allocated, so the source holds
  // both sorts.
  from.Add(kBytes, kBytes + 1, &movie, -1, &domain, nullptr);
  from.Add(kBytes + 1, kBytes + 2, &movie, -1, &domain, nullptr);
  into.Add(kBytes + 2, kBytes + 3, &movie, -1, &domain, nullptr);
  AllocFailAfter(0);
  // The entry stored inside from cannot be linked into another list and needs an allocated copy.
  // When that fails, both queues must keep what they had, as a half-done move would lose or repeat
  // actions.
  const bool moved = into.PrependQueue(from);
  AllocFailAfter(-1);
  EXPECT_FALSE(moved);
  EXPECT_EQ(from.Count(), 2);
  EXPECT_EQ(into.Count(), 1);
  // With memory the inline entry is copied out and the order kept.
  EXPECT_TRUE(into.PrependQueue(from));
  EXPECT_TRUE(from.Empty());
  std::vector<const uint8_t*> order;
  for (QueuedAction* a = into.Head(); a; a = a->next) order.push_back(a->action);
  // Prepended entries come before the one already there and keep their own order.
  EXPECT_EQ(order, (std::vector<const uint8_t*>{kBytes, kBytes + 1, kBytes + 2}));
  // The emptied queue keeps its inline place for the next entry.
  EXPECT_TRUE(from.Add(kBytes + 3, kBytes + 4, &movie, -1, &domain, nullptr));
  EXPECT_EQ(from.Head()->action, kBytes + 3);
}

}  // namespace
