// Helpers of the lock tests: worker threads that take and release sections on
// request, a trace recorder, and mutex waits that count attempts instead of
// spending real time.
#pragma once

#include "pins/XNLocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace LockTests {

/// A thread that runs the tasks it is given, one at a time, in order. Sections
/// belong to the thread that takes them, so a test drives each thread's holds
/// through its worker.
class TWorker
{
public:
  TWorker() : FThread([this] { Loop(); }) { FId = Run([] { return XNCurrentThreadID(); }); }
  TWorker(const TWorker&) = delete;
  TWorker& operator=(const TWorker&) = delete;
  ~TWorker()
  {
    {
      std::lock_guard<std::mutex> Guard(FLock);
      FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
  }

  /// Runs AWork on the worker and returns its result when it is done.
  template <class F>
  auto Run(F AWork) -> std::invoke_result_t<F>
  {
    return Post(std::move(AWork)).get();
  }
  /// Starts AWork on the worker; the future gives its result.
  template <class F>
  auto Post(F AWork) -> std::future<std::invoke_result_t<F>>
  {
    auto Task = std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(AWork));
    auto Result = Task->get_future();
    {
      std::lock_guard<std::mutex> Guard(FLock);
      FTasks.emplace_back([Task] { (*Task)(); });
    }
    FChanged.notify_all();
    return Result;
  }
  TXNThreadID Id() const { return FId; }

private:
  void Loop()
  {
    for (;;) {
      std::function<void()> Task;
      {
        std::unique_lock<std::mutex> Guard(FLock);
        FChanged.wait(Guard, [this] { return FStop || !FTasks.empty(); });
        if (FTasks.empty())
          return;
        Task = std::move(FTasks.front());
        FTasks.pop_front();
      }
      Task();
    }
  }

  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<std::function<void()>> FTasks; // guarded by FLock
  bool FStop = false;                       // guarded by FLock
  TXNThreadID FId = 0;
  std::thread FThread;
};

/// One traced step.
struct TTraceEvent
{
  TXNLock* Lock;
  TXNLockSection* Section;
  TXNLockTraceCode Code;
  TXNThreadID Thread;
};

/// Records the steps of the locks it watches while it is added.
class TTraceRecorder : public TInterfacedObject, public virtual IXNLockTraceListener
{
public:
  explicit TTraceRecorder(std::vector<TXNLock*> ALocks = {}) : FLocks(std::move(ALocks)) {}

  void LockTrace(TXNLock* ALock, TXNLockSection* ASection, TXNLockTraceCode ACode,
                 TXNThreadID AThreadID) override
  {
    {
      std::lock_guard<std::mutex> Guard(FLock);
      if (!FLocks.empty() && std::find(FLocks.begin(), FLocks.end(), ALock) == FLocks.end())
        return;
      FEvents.push_back({ALock, ASection, ACode, AThreadID});
    }
    FChanged.notify_all();
  }

  std::vector<TTraceEvent> Events()
  {
    std::lock_guard<std::mutex> Guard(FLock);
    return FEvents;
  }
  void Clear()
  {
    std::lock_guard<std::mutex> Guard(FLock);
    FEvents.clear();
  }
  /// Waits until a recorded step matches APred.
  template <class P>
  void WaitFor(P APred)
  {
    std::unique_lock<std::mutex> Guard(FLock);
    FChanged.wait(Guard, [&] { return std::any_of(FEvents.begin(), FEvents.end(), APred); });
  }
  std::size_t Count(TXNLock* ALock, TXNLockTraceCode ACode)
  {
    std::lock_guard<std::mutex> Guard(FLock);
    return static_cast<std::size_t>(std::count_if(FEvents.begin(), FEvents.end(), [&](const TTraceEvent& E) {
      return E.Lock == ALock && E.Code == ACode;
    }));
  }

private:
  std::mutex FLock;
  std::condition_variable FChanged;
  const std::vector<TXNLock*> FLocks;
  std::vector<TTraceEvent> FEvents; // guarded by FLock
};

/// Adds a recorder for its lifetime.
class TTraceScope
{
public:
  explicit TTraceScope(std::vector<TXNLock*> ALocks = {})
      : FRecorder(FirstRef(new TTraceRecorder(std::move(ALocks))))
  {
    XNAddLockTraceListener(FRecorder);
  }
  ~TTraceScope() { XNRemoveLockTraceListener(FRecorder); }
  TTraceRecorder* operator->() const { return FRecorder.Get(); }

private:
  TRef<TTraceRecorder> FRecorder;
};

/// Mutex waits of the locks made with LoggedWait: every wait a request asks
/// for, and the bookkeeping of Watch at that moment. The first FailAtOnce
/// waits fail without waiting (when the mutex is taken); later ones wait for
/// real, at most 1 ms.
struct TWaitLog
{
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<Cardinal> Waits;            // guarded by Lock
  std::vector<TXNLockCounts> WatchCounts; // guarded by Lock
  TXNLock* Watch = nullptr;               // set before the lock is used
  std::size_t FailAtOnce = 0;             // set before the lock is used

  void Reset(TXNLock* AWatch, std::size_t AFailAtOnce)
  {
    std::lock_guard<std::mutex> Guard(Lock);
    Waits.clear();
    WatchCounts.clear();
    Watch = AWatch;
    FailAtOnce = AFailAtOnce;
  }
  std::size_t Size()
  {
    std::lock_guard<std::mutex> Guard(Lock);
    return Waits.size();
  }
  void WaitForSize(std::size_t AN)
  {
    std::unique_lock<std::mutex> Guard(Lock);
    Changed.wait(Guard, [&] { return Waits.size() >= AN; });
  }
};

inline TWaitLog& WaitLog()
{
  static TWaitLog Log;
  return Log;
}

inline Boolean LoggedWait(TXNMutex& AMutex, Cardinal AMilliseconds)
{
  TWaitLog& Log = WaitLog();
  std::size_t N;
  {
    std::lock_guard<std::mutex> Guard(Log.Lock);
    Log.Waits.push_back(AMilliseconds);
    if (Log.Watch)
      Log.WatchCounts.push_back(Log.Watch->Counts());
    N = Log.Waits.size();
  }
  Log.Changed.notify_all();
  if (N <= Log.FailAtOnce)
    return AMutex.Acquire(0);
  return AMutex.Acquire(std::min<Cardinal>(AMilliseconds, 1));
}

/// A real wait, but never longer than 1 ms: back-offs and stops go round
/// faster than with the real milliseconds.
inline Boolean ShortWait(TXNMutex& AMutex, Cardinal AMilliseconds)
{
  return AMutex.Acquire(std::min<Cardinal>(AMilliseconds, 1));
}

} // namespace LockTests
