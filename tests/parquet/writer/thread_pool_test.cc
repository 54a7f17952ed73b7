#include "parquet/writer/thread_pool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/huge_page_allocator.h"

namespace rowhaul::parquet {
namespace {

TEST(ThreadPoolTest, ResultsInTaskOrderAndExceptionsBecomeErrors) {
  for (int threads : {0, 3}) {
    SCOPED_TRACE(threads);
    ThreadPool pool(threads);
    for (int batch = 0; batch < 3; ++batch) {  // the pool is reused
      std::atomic<int> ran = 0;
      std::vector<std::function<Status()>> tasks = {
          [&] {
            ++ran;
            return Status::Ok();
          },
          [&]() -> Status {
            ++ran;
            throw std::runtime_error("boom");
          },
          [&]() -> Status {
            ++ran;
            throw 42;
          },
          [&] {
            ++ran;
            return Status::Error("EOF");
          },
          [&] {
            ++ran;
            return Status::Ok();
          },
      };
      const std::vector<Status> results = pool.RunAll(std::move(tasks));
      EXPECT_EQ(ran, 5);
      ASSERT_EQ(results.size(), 5u);
      EXPECT_TRUE(results[0].ok());
      EXPECT_EQ(results[1].message(), "boom");
      EXPECT_EQ(results[2].message(), "unknown error");
      EXPECT_EQ(results[3].message(), "EOF");
      EXPECT_TRUE(results[4].ok());
    }
  }
}

// With one worker, two tasks that each wait for the other to start can only
// finish when the calling thread runs one of them.
TEST(ThreadPoolTest, CallerRunsTasksBesideTheWorkers) {
  ThreadPool pool(1);
  std::atomic<int> started = 0;
  std::atomic<int> on_caller = 0;
  const std::thread::id caller = std::this_thread::get_id();
  const auto meet = [&]() -> Status {
    if (std::this_thread::get_id() == caller) ++on_caller;
    ++started;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (started < 2) {
      if (std::chrono::steady_clock::now() > give_up) return Status::Error("alone");
      std::this_thread::yield();
    }
    return Status::Ok();
  };
  const std::vector<Status> results = pool.RunAll({meet, meet});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0].ok()) << results[0].message();
  EXPECT_TRUE(results[1].ok()) << results[1].message();
  EXPECT_EQ(on_caller, 1);
}

// A started batch runs while the caller goes on; Finish lets the caller take
// what no worker has started (with no workers, Start ran it all already).
TEST(ThreadPoolTest, StartedBatchRunsWhileTheCallerGoesOn) {
  {
    ThreadPool pool(1);
    std::atomic<bool> caller_went_on = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    ThreadPool::Batch batch;
    pool.Start(&batch, {[&]() -> Status {
      while (!caller_went_on) {
        if (std::chrono::steady_clock::now() > give_up)
          return Status::Error("not in background");
        std::this_thread::yield();
      }
      return Status::Ok();
    }});
    caller_went_on = true;  // only reached if Start did not wait for the task
    const std::vector<Status> results = pool.Finish(&batch);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].ok()) << results[0].message();
  }
  for (int threads : {0, 1}) {
    SCOPED_TRACE(threads);
    ThreadPool pool(threads);
    std::atomic<int> ran = 0;
    std::vector<std::function<Status()>> tasks(4, [&] {
      ++ran;
      return Status::Ok();
    });
    tasks.push_back([]() -> Status { throw std::runtime_error("late"); });
    ThreadPool::Batch batch;
    pool.Start(&batch, std::move(tasks));
    if (threads == 0) {
      EXPECT_EQ(ran, 4);
    }
    const std::vector<Status> results = pool.Finish(&batch);
    EXPECT_EQ(ran, 4);
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[4].message(), "late");
    EXPECT_EQ(pool.RunAll({[] { return Status::Error("next batch"); }})[0].message(),
              "next batch");
  }
}

// Callers on several threads share one pool, each running and starting
// batches of its own: every caller gets its own results, in its own order.
TEST(ThreadPoolTest, CallersShareOnePool) {
  ThreadPool pool(2);
  constexpr int kCallers = 4;
  constexpr int kRounds = 200;
  std::vector<std::thread> callers;
  std::vector<int> mismatches(kCallers, 0);
  for (int caller = 0; caller < kCallers; ++caller) {
    callers.emplace_back([&pool, &mismatches, caller] {
      for (int round = 0; round < kRounds; ++round) {
        std::vector<std::function<Status()>> tasks;
        for (int task = 0; task < 5; ++task) {
          tasks.push_back([caller, round, task] {
            return Status::Error(std::to_string(caller) + "/" + std::to_string(round) +
                                 "/" + std::to_string(task));
          });
        }
        std::vector<Status> results;
        if (round % 2 == 0) {
          results = pool.RunAll(std::move(tasks));
        } else {
          ThreadPool::Batch batch;
          pool.Start(&batch, std::move(tasks));
          results = pool.Finish(&batch);
        }
        for (int task = 0; task < 5; ++task) {
          const std::string want = std::to_string(caller) + "/" + std::to_string(round) +
                                   "/" + std::to_string(task);
          if (results.size() != 5 || results[task].message() != want)
            ++mismatches[caller];
        }
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(mismatches, std::vector<int>(kCallers, 0));
}

size_t ThreadsOfThisProcess() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// Threads start with the first batch that needs a worker, so a writer that
// never hands work to its pool costs no thread.
TEST(ThreadPoolTest, ThreadsStartWithTheFirstBatchThatNeedsThem) {
  const size_t before = ThreadsOfThisProcess();
  ThreadPool pool(3);
  EXPECT_EQ(ThreadsOfThisProcess(), before);
  EXPECT_TRUE(pool.RunAll({[] { return Status::Ok(); }})[0].ok());
  EXPECT_EQ(ThreadsOfThisProcess(), before);
  pool.RunAll({[] { return Status::Ok(); }, [] { return Status::Ok(); }});
  // At least: a sanitizer's runtime may start a thread of its own with them.
  EXPECT_GE(ThreadsOfThisProcess(), before + 3);
}

void StopWithOutOfMemoryNote() {
  static constexpr char kText[] = "handler: out of memory\n";
  [[maybe_unused]] const ssize_t written = ::write(2, kText, sizeof(kText) - 1);
  ::_exit(3);
}

// Memory that runs out in a task, on a worker or on the caller, ends the run
// through the new-handler like any failed allocation, not as a task's error
// named "std::bad_alloc"; without a handler it is an error saying so.
TEST(ThreadPoolDeathTest, MemoryRunningOutInATaskGoesToTheNewHandler) {
  const std::function<Status()> kRunsOut[] = {
      []() -> Status { throw std::bad_alloc(); },
      []() -> Status {
        FreeHugePageBlock(AllocateHugePageBlock(size_t{1} << 62), size_t{1} << 62);
        return Status::Ok();
      },
  };
  for (const int threads : {0, 2}) {
    for (const auto& runs_out : kRunsOut) {
      SCOPED_TRACE(threads);
      auto run = [&] {
        ThreadPool pool(threads);
        return pool.RunAll({[] { return Status::Ok(); }, runs_out, runs_out});
      };
      EXPECT_EXIT(
          {
            std::set_new_handler(StopWithOutOfMemoryNote);
            run();
          },
          // Two workers may both run out before the first handler exits.
          ::testing::ExitedWithCode(3), "^(handler: out of memory\n)+$");
      const std::new_handler saved = std::set_new_handler(nullptr);
      const std::vector<Status> results = run();
      std::set_new_handler(saved);
      ASSERT_EQ(results.size(), 3u);
      EXPECT_EQ(results[2].message(), "out of memory");
    }
  }
}

}  // namespace
}  // namespace rowhaul::parquet
