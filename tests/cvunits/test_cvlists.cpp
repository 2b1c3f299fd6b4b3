/*
 * Tests TCvObjectList, a name-keyed list on THashedLockStringList that owns its objects, and
 * lookups that match names by upper case. Tracked records each destruction in a shared log and can
 * run a callback while it is being destroyed. Those callbacks change the list from inside a free,
 * probe the list's lock, or count frees across threads. LockProbe runs Lock/UnLock on a second
 * thread to see whether the lock is held while a destructor runs. The tests fix which calls free
 * objects (FreeAndNilObject, ClearObject, destruction) and which only detach them (Delete,
 * PutObject). They also fix the order of frees and whether each one happens inside or outside the
 * lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "cvunits/CvListObject.h"

namespace {

using namespace std::chrono_literals;

// Records destructions in order; may run an action while being destroyed.
struct Tracked {
  // A null log skips recording; the threaded test relies on this because the vector is not shared
  // safely.
  Tracked(std::string n, std::vector<std::string>* log) : name(std::move(n)), log(log) {}
  // Virtual so that a derived object freed through a Tracked pointer also runs its own destructor.
  virtual ~Tracked() {
    if (log) log->push_back(name);
    // The name is logged before the callback runs, so anything the callback frees appears after it
    // in the log.
    if (onDestroy) onDestroy(*this);
  }
  std::string name;
  std::vector<std::string>* log;
  std::function<void(Tracked&)> onDestroy;
};

using List = TCvObjectList<Tracked>;

// Tries to take the list's lock from another thread; the thread is joined
// when the probe goes, so a lock held a little longer never hangs a test.
class LockProbe {
 public:
  // got_ is declared before t_, so the promise exists before the thread can set it. The thread
  // blocks in Lock until the list lock is free.
  explicit LockProbe(THashedLockStringList& l)
      : t_([&l, this] {
          l.Lock();
          got_.set_value();
          l.UnLock();
        }) {}
  // Waits until the thread has taken and released the lock, so a probe must not go while the lock
  // is still held by the thread that owns it.
  ~LockProbe() { t_.join(); }
  bool AcquiredWithin(std::chrono::milliseconds d) {
    // get_future may be called only once per promise, so each probe is asked only once.
    return got_.get_future().wait_for(d) == std::future_status::ready;
  }

 private:
  std::promise<void> got_;
  std::thread t_;
};

// Upper-casing covers non-ASCII letters but removes no accents, so "cafe" misses "café". There is
// no prefix or trimmed matching either, so "mai" and "main " also miss.
TEST(HashedLockStringList, NamesMatchByUpperCase) {
  std::vector<std::string> log;
  List l;
  auto* main = new Tracked("main", &log);
  auto* cafe = new Tracked("café", &log);
  auto* han = new Tracked("窗体", &log);
  l.AddObject("main", main);
  l.AddObject("café", cafe);
  l.AddObject("窗体", han);
  struct Case {
    const char* asked;
    Tracked* found;
  } cases[] = {{"main", main}, {"MAIN", main}, {"Main", main}, {"CAFÉ", cafe}, {"Café", cafe},
               {"cafe", nullptr}, {"窗体", han}, {"mai", nullptr}, {"", nullptr}, {"main ", nullptr}};
  for (const auto& c : cases) EXPECT_EQ(l.IndexOfObject(c.asked), c.found) << c.asked;
}

TEST(HashedLockStringList, EmptyListFindsNothing) {
  List l;
  EXPECT_EQ(l.IndexOfObject("main"), nullptr);
  EXPECT_EQ(l.IndexOfObject(""), nullptr);
  EXPECT_EQ(l.IndexOf("x"), -1);
}

// With duplicate names, lookup returns the later entry. Delete removes that entry without freeing
// it, which exposes the earlier one and leaves the test to free "second" itself.
TEST(HashedLockStringList, DuplicatesFindTheLastAndDeleteItFirst) {
  std::vector<std::string> log;
  List l;
  auto* first = new Tracked("first", &log);
  auto* second = new Tracked("second", &log);
  l.AddObject("Form", first);
  l.AddObject("other", nullptr);
  l.AddObject("FORM", second);
  EXPECT_EQ(l.IndexOfObject("form"), second);
  l.Delete("form");
  EXPECT_TRUE(log.empty());  // Delete frees nothing
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.IndexOfObject("form"), first);
  delete second;
}

TEST(HashedLockStringList, LookupFollowsEveryChange) {
  std::vector<std::string> log;
  List l;
  l.AddObject("a", new Tracked("a", &log));
  l.AddObject("b", new Tracked("b", &log));
  EXPECT_EQ(l.IndexOf("B"), 1);
  // FreeAndNilObject also removes the entry, so "b" moves to index 0 and the lookup follows the
  // shift.
  l.FreeAndNilObject(0);
  EXPECT_EQ(l.IndexOf("b"), 0);
  EXPECT_EQ(l.IndexOf("a"), -1);
  l.AddObject("a", new Tracked("a2", &log));
  EXPECT_EQ(l.IndexOf("A"), 1);
  l.Exchange(0, 1);
  EXPECT_EQ(l.IndexOf("A"), 0);
}

TEST(CvObjectList, FreeAndNilObjectOutOfRangeChangesNothing) {
  std::vector<std::string> log;
  List l;
  l.AddObject("a", new Tracked("a", &log));
  l.AddObject("b", new Tracked("b", &log));
  // Out-of-range indexes and absent names are ignored silently, unlike GetObject and Delete by
  // index, which raise.
  for (int32_t i : {-1, 2, 3, INT32_MAX, INT32_MIN}) l.FreeAndNilObject(i);
  l.FreeAndNilObject("absent");
  l.Delete("absent");
  EXPECT_EQ(l.Count(), 2);
  EXPECT_TRUE(log.empty());
}

TEST(CvObjectList, FreeAndNilObjectFreesAfterReleasingTheLock) {
  std::vector<std::string> log;
  List l;
  std::vector<bool> lockFree;
  std::vector<std::unique_ptr<LockProbe>> probes;
  auto probeOnDestroy = [&](Tracked&) {
    probes.push_back(std::make_unique<LockProbe>(l));
    // Each destructor waits up to 5 s for another thread to take the lock; this succeeds only if
    // FreeAndNilObject has already released it.
    lockFree.push_back(probes.back()->AcquiredWithin(5s));
  };
  auto* a = new Tracked("a", &log);
  auto* b = new Tracked("b", &log);
  a->onDestroy = probeOnDestroy;
  b->onDestroy = probeOnDestroy;
  l.AddObject("a", a);
  l.AddObject("b", b);
  l.FreeAndNilObject(1);
  l.FreeAndNilObject("A");
  probes.clear();
  EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(lockFree, (std::vector<bool>{true, true}));
  EXPECT_EQ(l.Count(), 0);
}

TEST(CvObjectList, ClearObjectFreesInsideTheLockLastFirst) {
  std::vector<std::string> log;
  List l;
  std::vector<bool> lockFree;
  std::vector<std::unique_ptr<LockProbe>> probes;
  for (const char* n : {"1", "2", "3"}) {
    auto* t = new Tracked(n, &log);
    t->onDestroy = [&](Tracked&) {
      probes.push_back(std::make_unique<LockProbe>(l));
      // Here the lock is expected to be held, so the short wait times out. The probe threads then
      // get the lock once ClearObject returns and are joined by probes.clear().
      lockFree.push_back(probes.back()->AcquiredWithin(100ms));
    };
    l.AddObject(n, t);
  }
  // A null object in the list must not stop the clear.
  l.AddObject("none", nullptr);
  l.ClearObject();
  probes.clear();
  EXPECT_EQ(log, (std::vector<std::string>{"3", "2", "1"}));
  EXPECT_EQ(lockFree, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(l.Count(), 0);
}

TEST(CvObjectList, DestroyingFreesLastFirst) {
  std::vector<std::string> log;
  {
    List l;
    l.AddObject("first", new Tracked("first", &log));
    l.AddObject("second", new Tracked("second", &log));
    l.AddObject("third", new Tracked("third", &log));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"third", "second", "first"}));
}

TEST(CvObjectList, DeletedObjectIsNoLongerOwned) {
  std::vector<std::string> log;
  auto* kept = new Tracked("kept", &log);
  {
    List l;
    l.AddObject("kept", kept);
    l.AddObject("gone", new Tracked("gone", &log));
    l.Delete("KEPT");
    // "kept" was detached by Delete, so neither ClearObject nor the list's destruction frees it.
    l.ClearObject();
    EXPECT_EQ(log, (std::vector<std::string>{"gone"}));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"gone"}));
  delete kept;
}

// Page forms remove themselves from FormList by name while it is cleared.
TEST(CvObjectList, ClearObjectWithSelfRemovingObjects) {
  std::vector<std::string> log;
  List l;
  for (const char* n : {"a", "b", "c", "d"}) {
    auto* t = new Tracked(n, &log);
    // Each destructor deletes its own name from within the clear, and the clear still frees every
    // object once, last first.
    t->onDestroy = [&l](Tracked& self) { l.Delete(self.name); };
    l.AddObject(n, t);
  }
  l.ClearObject();
  EXPECT_EQ(log, (std::vector<std::string>{"d", "c", "b", "a"}));
  EXPECT_EQ(l.Count(), 0);
}

// A destructor that removes other entries, freeing them or not, and one that
// adds an entry: every object is freed exactly once (ASan sees a double free).
TEST(CvObjectList, ClearObjectSurvivesDestructorsThatChangeOtherEntries) {
  std::vector<std::string> log;
  List l;
  Tracked* detached = nullptr;
  auto add = [&](const char* n) {
    auto* t = new Tracked(n, &log);
    l.AddObject(n, t);
    return t;
  };
  add("a");
  Tracked* b = add("b");
  add("c");
  Tracked* d = add("d");
  Tracked* e = add("e");
  // e frees a (below it) through the list; d detaches b; c adds "late".
  e->onDestroy = [&l](Tracked&) { l.FreeAndNilObject("a"); };
  d->onDestroy = [&l, &detached, b](Tracked&) {
    l.Delete("b");
    detached = b;
  };
  // At this point index 2 holds "c".
  l.GetObject(2)->onDestroy = [&l, &log](Tracked&) { l.AddObject("late", new Tracked("late", &log)); };
  l.ClearObject();
  EXPECT_EQ(log, (std::vector<std::string>{"e", "a", "d", "c", "late"}));
  EXPECT_EQ(l.Count(), 0);
  ASSERT_EQ(detached, b);
  delete detached;
}

TEST(CvObjectList, IndexedAccessOutOfRangeRaises) {
  List l;
  l.AddObject("x", nullptr);
  EXPECT_EQ(l.GetObject(0), nullptr);
  EXPECT_THROW(l.GetObject(1), EStringListError);
  EXPECT_THROW(l.GetObject(-1), EStringListError);
  EXPECT_THROW(l.PutObject(1, nullptr), EStringListError);
  EXPECT_THROW(l.Strings(5), EStringListError);
  EXPECT_THROW(l.Delete(1), EStringListError);
  try {
    l.GetObject(3);
  } catch (const EStringListError& e) {
    // The message carries the offending index.
    EXPECT_EQ(e.Message(), "List index out of bounds (3)");
  }
}

TEST(CvObjectList, PutObjectDoesNotFreeTheOldObject) {
  std::vector<std::string> log;
  auto* old = new Tracked("old", &log);
  List l;
  l.AddObject("x", old);
  // The new object is now owned by the list and freed when the list goes; the old one is only
  // released.
  l.PutObject(0, new Tracked("new", &log));
  EXPECT_TRUE(log.empty());
  delete old;
}

TEST(CvObjectList, CustomSortOrdersByTheComparison) {
  std::vector<std::string> log;
  List l;
  std::vector<std::string> names = {"m", "c", "x", "a", "q", "b", "z", "k", "a"};
  for (const auto& n : names) l.AddObject(n, new Tracked(n, &log));
  // The comparison gets the list and two indexes and returns a value whose sign orders them, like
  // std::string::compare.
  l.CustomSort([](THashedLockStringList& list, int32_t i, int32_t j) {
    return list.Strings(i).compare(list.Strings(j));
  });
  std::vector<std::string> got;
  for (int32_t i = 0; i < l.Count(); ++i) {
    got.push_back(l.Strings(i));
    EXPECT_EQ(l.GetObject(i)->name, l.Strings(i));  // objects travel with names
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(got, names);
  // The lookup still works after the sort, so the name index is rebuilt along with the order.
  EXPECT_EQ(l.IndexOfObject("Z")->name, "z");
}

TEST(CvObjectList, FailingCompareReleasesTheLock) {
  List l;
  l.AddObject("a", nullptr);
  l.AddObject("b", nullptr);
  // The exception from the comparison passes out of CustomSort, and the probe then shows that the
  // lock was released on the way out.
  EXPECT_THROW(l.CustomSort([](THashedLockStringList&, int32_t, int32_t) -> int {
                 throw Exception("compare failed");
               }),
               Exception);
  LockProbe probe(l);
  EXPECT_TRUE(probe.AcquiredWithin(5s));
}

// Lookups race removals and additions: the locked operations keep the list
// consistent (ThreadSanitizer runs this too).
TEST(CvObjectList, LookupsAgainstRemovalsFromOtherThreads) {
  List l;
  constexpr int kNames = 64;
  constexpr int kRounds = 300;
  auto name = [](int i) { return "form" + std::to_string(i); };
  std::atomic<bool> stop{false};
  std::atomic<int> freed{0};
  struct Counted : Tracked {
    // A null log keeps the threads from writing to a shared vector; only the atomic counter
    // records frees.
    Counted(std::string n, std::atomic<int>* f) : Tracked(std::move(n), nullptr), f(f) {}
    ~Counted() override { f->fetch_add(1); }
    std::atomic<int>* f;
  };
  std::atomic<int> made{0};
  std::thread adder([&] {
    for (int r = 0; r < kRounds; ++r)
      for (int i = 0; i < kNames; ++i) {
        l.Lock();  // adding takes no lock by itself
        l.AddObject(name(i), new Counted(name(i), &freed));
        l.UnLock();
        made.fetch_add(1);
      }
    stop = true;
  });
  std::vector<std::thread> others;
  for (int t = 0; t < 2; ++t) {
    others.emplace_back([&, t] {
      int i = t;
      while (!stop.load()) {
        // Removers walk the names with a stride of 7, freeing whatever is present at each name.
        l.FreeAndNilObject(name(i % kNames));
        i += 7;
      }
    });
    others.emplace_back([&, t] {
      int i = t;
      while (!stop.load()) {
        (void)l.IndexOfObject(name(i % kNames));
        (void)l.IndexOfObject("FORM" + std::to_string((i * 3) % kNames));
        ++i;
      }
    });
  }
  adder.join();
  for (auto& t : others) t.join();
  l.ClearObject();
  // ClearObject frees what the removers missed, so equal counts mean each object was freed exactly
  // once.
  EXPECT_EQ(freed.load(), made.load());
}

}  // namespace
