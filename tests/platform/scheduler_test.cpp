#include "platform/scheduler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pc::Scheduler;

TEST(Scheduler, RunsEventsInTimeOrderAndSameTimeInSchedulingOrder) {
  Scheduler s;
  std::string order;
  s.at(30, [&] { order += 'c'; });
  s.at(10, [&] { order += 'a'; });
  s.at(30, [&] { order += 'd'; });
  s.at(20, [&] { order += 'b'; });
  Scheduler::TimerId t = s.add_timer([&] { order += 'T'; });
  s.arm(t, 30);  // armed after c and d: runs after them
  while (s.run_next()) order += std::to_string(s.now() / 10);
  EXPECT_EQ(order, "a1b2c3d3T3");
  EXPECT_EQ(s.next_time(), pc::kNever);
}

TEST(Scheduler, CancelledEventsNeverRunAndStaleIdsMatchNothing) {
  Scheduler s;
  int runs = 0;
  pc::EventId first = s.at(5, [&] { ++runs; });
  pc::EventId second = s.at(7, [&] { runs += 10; });
  EXPECT_EQ(s.pending(), 2u);
  EXPECT_TRUE(s.cancel(first));
  EXPECT_FALSE(s.cancel(first));
  EXPECT_EQ(s.next_time(), 7u);
  EXPECT_TRUE(s.run_next());
  EXPECT_EQ(runs, 10);
  EXPECT_FALSE(s.cancel(second));
  // The recycled slot gets a new id; the old one still matches nothing.
  pc::EventId third = s.at(9, [&] { runs += 100; });
  EXPECT_NE(third, first);
  EXPECT_FALSE(s.cancel(first));
  EXPECT_TRUE(s.run_next());
  EXPECT_EQ(runs, 110);
  EXPECT_EQ(s.pending(), 0u);
}

TEST(Scheduler, ActionsScheduleRearmAndCancelDuringTheRun) {
  Scheduler s;
  std::vector<pc::VTime> times;
  Scheduler::TimerId t = -1;
  t = s.add_timer([&] {
    times.push_back(s.now());
    if (times.size() < 4) s.arm(t, s.now() + 100);
  });
  s.arm(t, 100);
  pc::EventId victim = s.at(250, [&] { times.push_back(9999); });
  s.at(150, [&] {
    s.cancel(victim);
    s.after(0, [&] { times.push_back(s.now() + 1); });
  });
  while (s.run_next()) {
  }
  EXPECT_EQ(times, (std::vector<pc::VTime>{100, 151, 200, 300}));
}

// The earliest timer is kept between calls: re-arming it later, arming
// another sooner or at the same time (which runs after it), disarming it
// and arming from inside an action must each give the order a search of
// all timers would.
TEST(Scheduler, TimersRunInTimeOrderAndTiesInArmingOrderHoweverTheyAreRearmed) {
  Scheduler s;
  std::string order;
  Scheduler::TimerId t[4];
  for (int k = 0; k < 4; ++k) t[k] = s.add_timer([&, k] { order += char('a' + k); });
  s.arm(t[2], 50);
  s.arm(t[0], 40);
  s.arm(t[1], 40);           // ties with a, armed later: after it
  EXPECT_EQ(s.next_time(), 40u);
  s.arm(t[0], 60);           // the earliest moves later: b is now first
  s.arm(t[3], 50);           // ties with c, armed later: after it
  s.disarm(t[2]);            // and c goes: d alone at 50
  s.at(45, [&] {
    order += '!';
    s.arm(t[2], 55);         // armed from an action, between d and a
  });
  while (s.run_next()) order += std::to_string(s.now());
  EXPECT_EQ(order, "b40!45d50c55a60");
  EXPECT_EQ(s.next_time(), pc::kNever);
}

TEST(Scheduler, RunUntilStopsAtTheLimitAndPastTimesRunNow) {
  Scheduler s;
  int runs = 0;
  s.at(100, [&] { ++runs; });
  EXPECT_FALSE(s.run_next_until(99));
  s.advance_to(50);
  s.at(10, [&] { runs += 10; });  // in the past: runs at 50
  EXPECT_EQ(s.next_time(), 50u);
  EXPECT_TRUE(s.run_next_until(99));
  EXPECT_EQ(runs, 10);
  EXPECT_TRUE(s.run_next_until(100));
  EXPECT_EQ(runs, 11);
  s.advance_to(20);
  EXPECT_EQ(s.now(), 100u);
}

}  // namespace
