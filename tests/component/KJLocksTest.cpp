// Locked property access on one thread: what each setter stores and returns,
// which callbacks it calls in which order and inside which section; getters;
// the abstract base; locks that share one TXNLock.
#include "component/KJComponent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A quiet NaN used as an initial or new value in the table rows: comparisons with it are
// unordered, so the rows show how each setter treats unordered input.
const Real NaN = std::numeric_limits<Real>::quiet_NaN();

/// Receives a setter's update function and a lock's change notification, and
/// notes whether the lock was held by this thread when each came.
class TRecorder : public TObject
{
public:
  // Records whether the calling thread held the lock at the moment the setter called back, then
  // throws when ThrowIn names this callback, so the error rows can see how far the setter got.
  void Updated()
  {
    Log.push_back(Held() ? "updated" : "updated outside the section");
    if (ThrowIn == "updated")
      throw std::runtime_error("update failed");
  }
  // Same as Updated, but for the lock's change notification; throwing here comes after the update
  // function has already run.
  void Notified()
  {
    Log.push_back(Held() ? "notified" : "notified outside the section");
    if (ThrowIn == "notified")
      throw std::runtime_error("notification failed");
  }
  // MakeEvent binds the member to this recorder, so the recorder must stay alive for as long as
  // any lock holds the function.
  TKJPropUpdateFunc UpdateFunc() { return MakeEvent<&TRecorder::Updated>(this); }
  TKJPropUpdateFunc NotifyFunc() { return MakeEvent<&TRecorder::Notified>(this); }

  // While this is null, Held returns false and every entry reads "outside the section"; the
  // fixture sets it in SetUp.
  TXNLock* Lock = nullptr; // the lock the callbacks run under
  std::vector<std::string> Log;
  // Left empty unless a test sets it; then neither callback throws.
  std::string ThrowIn;

private:
  // Counts only ordinary lock sections: the owner must be this thread and CountLocks above zero,
  // so a lock held by another thread, or by nobody, reads as not held.
  bool Held() const
  {
    if (!Lock)
      return false;
    const TXNLockCounts C = Lock->Counts();
    return C.OwningThread == XNCurrentThreadID() && C.CountLocks > 0;
  }
};

// Recorder is declared before Lock, so it is constructed first and already exists when Lock is
// created with its notification, and it is destroyed after Lock.
class KJLock : public ::testing::Test
{
protected:
  TRecorder Recorder;
  TRef<TKJLock> Lock = TKJLock::Create(Recorder.NotifyFunc());

  // Held needs the TXNLock behind the property lock to read its counts.
  void SetUp() override { Recorder.Lock = Lock->Instance(); }
  // Runs after every test, including the parameterised ones, so a setter that leaves a section
  // held, for example after a callback threw, fails here.
  void TearDown() override { EXPECT_TRUE(Lock->Instance()->Counts().Free()) << "a section was left held"; }
};

// Turns a stored value into the text the table's Stored column holds. UTF-16 text is narrowed unit
// by unit, enums and integers go through Int64, and floats and TDateTime go through Real with NaN
// printed as "nan". For example, char16_t 'b' gives "98", true gives "1" and csExternal gives "1".
template <class T>
std::string Show(const T& AValue)
{
  std::ostringstream S;
  if constexpr (std::is_same_v<T, std::u16string>)
    S << std::string(AValue.begin(), AValue.end()); // the rows use ASCII only
  else if constexpr (std::is_same_v<T, std::string>)
    S << AValue;
  else if constexpr (std::is_enum_v<T>)
    S << static_cast<Int64>(AValue);
  else if constexpr (std::is_same_v<T, TDateTime> || std::is_floating_point_v<T>) {
    const Real V = static_cast<Real>(AValue);
    if (std::isnan(V))
      S << "nan";
    else
      S << V;
  } else
    S << static_cast<Int64>(AValue); // integers, characters, Boolean
  return S.str();
}

//===----------------------------------------------------------------------===//
// Setters: a table of cases
//===----------------------------------------------------------------------===//

struct TSetterCase
{
  std::string Name;
  /// Runs one setter on a fresh property; returns its result and the stored value.
  std::function<std::pair<bool, std::string>(IKJLock&, const TKJPropUpdateFunc&)> Run;
  // The Boolean the setter is expected to return.
  bool Changed;
  // Show of the value after the call, which is not always the value passed in: clamped or refused
  // values show here.
  std::string Stored;
  // False for the rows where a change calls only the update function.
  bool Notifies = true; ///< the change notification follows a change
};

// Wraps a row: ACall gets the lock, a variable that starts at AInitial and the update function.
// The lambda captures by value, so every run starts again from AInitial.
template <class T, class F>
TSetterCase Case(std::string AName, T AInitial, F ACall, bool AChanged, std::string AStored,
                 bool ANotifies = true)
{
  return {std::move(AName),
          [=](IKJLock& ALock, const TKJPropUpdateFunc& AUpdated) {
            // A fresh local copy on each run keeps rows independent and lets a row be rerun.
            T Value = AInitial;
            const bool Result = ACall(ALock, Value, AUpdated);
            return std::make_pair(Result, Show(Value));
          },
          AChanged, std::move(AStored), ANotifies};
}

using TU = const TKJPropUpdateFunc;

const TSetterCase SetterCases[] = {
    Case("IntegerToItsValue", Integer(5), [](IKJLock& L, Integer& V, TU& U) { return L.Setter(V, 5, U); }, false, "5"),
    Case("IntegerToANewValue", Integer(5), [](IKJLock& L, Integer& V, TU& U) { return L.Setter(V, 6, U); }, true, "6"),
    Case("IntegerMinMaxWithTheMinimumAboveTheMaximum", Integer(0),
         [](IKJLock& L, Integer& V, TU& U) { return L.SetterMinMax(V, 7, 10, 5, U); }, true, "5"),
    Case("IntegerMinRaisesANegative", Integer(3), [](IKJLock& L, Integer& V, TU& U) { return L.SetterMin(V, -1, 0, U); },
         true, "0"),
    Case("IntegerMaxLowers", Integer(0), [](IKJLock& L, Integer& V, TU& U) { return L.SetterMax(V, 9, 4, U); }, true, "4"),
    Case("IntegerMinMaxInRange", Integer(0), [](IKJLock& L, Integer& V, TU& U) { return L.SetterMinMax(V, 7, 1, 9, U); },
         true, "7"),
    Case("WordMinAtTheTop", Word(1), [](IKJLock& L, Word& V, TU& U) { return L.SetterMin(V, 0, 65535, U); }, true, "65535"),
    Case("CardinalMinComparesUnsigned", Cardinal(0),
         [](IKJLock& L, Cardinal& V, TU& U) { return L.SetterMin(V, 0x80000000u, 1, U); }, true, "2147483648"),
    Case("CardinalMaxComparesUnsigned", Cardinal(0),
         [](IKJLock& L, Cardinal& V, TU& U) { return L.SetterMax(V, 0xFFFFFFFFu, 10, U); }, true, "10"),
    Case("ByteMinMaxWithTheMinimumAboveTheMaximum", Byte(0),
         [](IKJLock& L, Byte& V, TU& U) { return L.SetterMinMax(V, 7, 200, 100, U); }, true, "100"),
    Case("Int64ComparesTheHighHalf", Int64(1) << 32,
         [](IKJLock& L, Int64& V, TU& U) { return L.Setter(V, Int64(2) << 32, U); }, true, "8589934592"),
    Case("Int64MinMaxSigned", Int64(0),
         [](IKJLock& L, Int64& V, TU& U) { return L.SetterMinMax(V, -(Int64(1) << 40), -5, 5, U); }, true, "-5"),
    Case("SmallIntToItsValue", SmallInt(-1), [](IKJLock& L, SmallInt& V, TU& U) { return L.Setter(V, -1, U); }, false, "-1"),
    Case("RealMinWithNaNStoresTheMinimum", Real(0), [](IKJLock& L, Real& V, TU& U) { return L.SetterMin(V, NaN, 2.5, U); },
         true, "2.5"),
    Case("RealNaNChangesNothing", Real(1), [](IKJLock& L, Real& V, TU& U) { return L.Setter(V, NaN, U); }, false, "1"),
    Case("RealOverNaNChangesNothing", NaN, [](IKJLock& L, Real& V, TU& U) { return L.Setter(V, 2.0, U); }, false, "nan"),
    Case("RealMaxAppliesOnlyOrdered", Real(0), [](IKJLock& L, Real& V, TU& U) { return L.SetterMax(V, NaN, 1.0, U); },
         false, "0"),
    Case("RealMinMaxClamps", Real(0), [](IKJLock& L, Real& V, TU& U) { return L.SetterMinMax(V, -3.5, -1.0, 1.0, U); },
         true, "-1"),
    Case("RealNegativeZeroEqualsZero", Real(0), [](IKJLock& L, Real& V, TU& U) { return L.Setter(V, -0.0, U); }, false,
         "0"),
    Case("SingleMinMax", Single(0), [](IKJLock& L, Single& V, TU& U) { return L.SetterMinMax(V, 5.0f, 1.0f, 3.0f, U); },
         true, "3"),
    Case("SingleMinWithNaN", Single(0),
         [](IKJLock& L, Single& V, TU& U) { return L.SetterMin(V, std::numeric_limits<Single>::quiet_NaN(), -1.0f, U); },
         true, "-1"),
    Case("DateTimeNaNChangesNothing", TDateTime(1.0),
         [](IKJLock& L, TDateTime& V, TU& U) { return L.Setter(V, TDateTime(NaN), U); }, false, "1"),
    Case("DateTimeToANewValue", TDateTime(1.0),
         [](IKJLock& L, TDateTime& V, TU& U) { return L.Setter(V, TDateTime(45000.5), U); }, true, "45000.5"),
    Case("StringComparesCase", std::u16string(u"abc"),
         [](IKJLock& L, std::u16string& V, TU& U) { return L.Setter(V, u"ABC", U); }, true, "ABC"),
    Case("StringToItsValue", std::u16string(u"abc"),
         [](IKJLock& L, std::u16string& V, TU& U) { return L.Setter(V, u"abc", U); }, false, "abc"),
    Case("AnsiStringComparesTheWholeText", std::string("x"),
         [](IKJLock& L, std::string& V, TU& U) { return L.Setter(V, "x ", U); }, true, "x "),
    Case("AnsiStringToItsValue", std::string("x"), [](IKJLock& L, std::string& V, TU& U) { return L.Setter(V, "x", U); },
         false, "x"),
    Case("Char", char16_t(u'a'), [](IKJLock& L, char16_t& V, TU& U) { return L.Setter(V, u'b', U); }, true, "98"),
    Case("Boolean", false, [](IKJLock& L, bool& V, TU& U) { return L.Setter(V, true, U); }, true, "1"),
    Case("Color", TColor(5), [](IKJLock& L, TColor& V, TU& U) { return L.Setter(V, TColor(5), U); }, false, "5"),
    Case("Cursor", TCursor(-2), [](IKJLock& L, TCursor& V, TU& U) { return L.Setter(V, TCursor(-3), U); }, true, "-3"),
    Case("GPColorIgnoresItsTrailingBoolean", TGPColor(0xFF000000u),
         [](IKJLock& L, TGPColor& V, TU& U) { return L.Setter(V, TGPColor(0xFF00FF00u), U, true); }, true, "4278255360"),
    Case("ClockSourceNotifies", csInternal,
         [](IKJLock& L, TQDClockSource& V, TU& U) { return L.Setter(V, csExternal, U); }, true, "1"),
    Case("SynchronizeTypeGivesNoNotification", stNone,
         [](IKJLock& L, TQDSynchronizeType& V, TU& U) { return L.Setter(V, stQueue, U); }, true, "2", false),
    Case("SynchronizeTypeToItsValue", stQueue,
         [](IKJLock& L, TQDSynchronizeType& V, TU& U) { return L.Setter(V, stQueue, U); }, false, "2", false),
};

// Derives from the KJLock fixture, so every row gets its own lock and recorder and the free-lock
// check in TearDown.
class KJLockSetter : public KJLock, public ::testing::WithParamInterface<TSetterCase> {};

TEST_P(KJLockSetter, StoresAndCallsBackAsExpected)
{
  const TSetterCase& C = GetParam();
  // The recorder's update function is passed as the setter's update argument; the notification
  // comes from the one the fixture gave the lock.
  const auto [Changed, Stored] = C.Run(*Lock, Recorder.UpdateFunc());
  EXPECT_EQ(Changed, C.Changed);
  EXPECT_EQ(Stored, C.Stored);
  // An unchanged value must produce no callbacks at all. A change produces "updated" first and
  // then "notified", and neither entry may say "outside the section".
  std::vector<std::string> Want;
  if (C.Changed) {
    Want.push_back("updated");
    if (C.Notifies)
      Want.push_back("notified");
  }
  EXPECT_EQ(Recorder.Log, Want) << "the update function first, then the notification, both inside the section";
}

// The Name column becomes the test name, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(KJLock, KJLockSetter, ::testing::ValuesIn(SetterCases),
                         [](const auto& AInfo) { return AInfo.param.Name; });

// With the update argument left out, a change still calls the lock's notification.
TEST_F(KJLock, WithoutAnUpdateFunctionOnlyTheNotificationComes)
{
  Integer Value = 0;
  EXPECT_TRUE(Lock->Setter(Value, 1));
  EXPECT_EQ(Recorder.Log, std::vector<std::string>{"notified"});
}

// Where the recorder throws, and the log expected before the error reaches the caller.
struct TThrowCase
{
  const char* ThrowIn;
  std::vector<std::string> Log;
};

class KJLockCallbackError : public KJLock, public ::testing::WithParamInterface<TThrowCase> {};

// The value is already stored when the callbacks run, and the throw must leave the section
// released; the two rows show that an update error skips the notification.
TEST_P(KJLockCallbackError, ReachesTheCallerWithTheValueStoredAndTheSectionReleased)
{
  Recorder.ThrowIn = GetParam().ThrowIn;
  Real Value = 1.0;
  // 3.0 is above both the old value and the minimum, so it is stored and both callbacks are due.
  EXPECT_THROW(Lock->SetterMin(Value, 3.0, 0.0, Recorder.UpdateFunc()), std::runtime_error);
  EXPECT_EQ(Value, 3.0);
  EXPECT_EQ(Recorder.Log, GetParam().Log);
  // TearDown checks that the lock is free.
}

INSTANTIATE_TEST_SUITE_P(KJLock, KJLockCallbackError,
                         ::testing::Values(TThrowCase{"updated", {"updated"}},
                                           TThrowCase{"notified", {"updated", "notified"}}),
                         [](const auto& AInfo) { return std::string(AInfo.param.ThrowIn); });

//===----------------------------------------------------------------------===//
// Getters, ChangeNotify
//===----------------------------------------------------------------------===//

TEST_F(KJLock, GettersGiveTheValueBack)
{
  // Getters return the value given to them and never call the notification, which the empty log at
  // the end checks.
  const std::u16string Text = u"text";
  EXPECT_EQ(Lock->Getter(Integer(-7)), -7);
  EXPECT_EQ(Lock->Getter(Int64(1) << 40), Int64(1) << 40);
  EXPECT_EQ(Lock->Getter(Cardinal(0xFFFFFFFFu)), 0xFFFFFFFFu);
  EXPECT_EQ(Lock->Getter(Byte(200)), 200);
  EXPECT_EQ(Lock->Getter(Word(65535)), 65535);
  EXPECT_EQ(Lock->Getter(Extended(0.1L)), 0.1L);
  EXPECT_EQ(Lock->Getter(Single(0.25f)), 0.25f);
  EXPECT_TRUE(Lock->Getter(true));
  EXPECT_EQ(Lock->Getter(Text), u"text");
  EXPECT_EQ(Lock->Getter(char16_t(u'\u00E9')), u'\u00E9');
  // TDateTime is compared through its Real value.
  EXPECT_EQ(static_cast<Real>(Lock->Getter(TDateTime(45000.25))), 45000.25);
  EXPECT_TRUE(Recorder.Log.empty());
}

// ChangeNotify calls the notification directly. After SetNotify gets an empty function, it calls
// nothing and does not fail.
TEST_F(KJLock, ChangeNotifyCallsTheNotificationWhenThereIsOne)
{
  Lock->ChangeNotify();
  EXPECT_EQ(Recorder.Log.size(), 1u);
  Lock->SetNotify({});
  Lock->ChangeNotify();
  EXPECT_EQ(Recorder.Log.size(), 1u);
}

//===----------------------------------------------------------------------===//
// Interfaces, copies, the abstract base
//===----------------------------------------------------------------------===//

TEST_F(KJLock, AnswersItsInterfacesAndActsAsAnIXNLock)
{
  // A TKJLock answers both IKJLock and IXNLock, and the IXNLock calls act on the same TXNLock
  // instance.
  EXPECT_TRUE(Query<IKJLock>(Lock.Get()));
  TRef<IXNLock> AsXN = Query<IXNLock>(Lock.Get());
  ASSERT_TRUE(AsXN);
  EXPECT_EQ(AsXN->Instance(), Lock->Instance());
  {
    TRef<IXNLockSection> Section = AsXN->WriteLock();
    ASSERT_TRUE(Section);
    EXPECT_EQ(Lock->Instance()->Counts().CountLocks, 1);
    // Reentry on the owning thread raises CountLocks from 1 to 2 rather than blocking.
    TRef<IXNLockSection> Again = Lock->ReadLock(); // the same thread enters again
    EXPECT_EQ(Lock->Instance()->Counts().CountLocks, 2);
    // UnlockAll drops CountLocks to 0 while the three section objects still exist. At the closing
    // brace they are destroyed in reverse order, Given first, and TearDown then requires the lock
    // to be free.
    TRef<IXNLockSection> Given = Lock->UnlockAll();
    EXPECT_EQ(Lock->Instance()->Counts().CountLocks, 0);
  }
  {
    TRef<IXNLockSection> Stop = Lock->StopLock();
    // A stop section is counted in InStopCount, separately from CountLocks.
    EXPECT_EQ(Lock->Instance()->Counts().InStopCount, 1);
  }
}

TEST_F(KJLock, CopiesShareTheLockAndKeepTheirOwnNotification)
{
  TRecorder Other;
  // The copy shares the original's TXNLock but carries Other's notification; Other.Lock is set so
  // that Other's log can tell whether that shared lock was held.
  TRef<TKJLock> Copy = TKJLock::CreateCopy(Lock, Other.NotifyFunc());
  Other.Lock = Copy->Instance();
  EXPECT_EQ(Copy->Instance(), Lock->Instance());
  // Made with no notification, so its changes notify nobody.
  TRef<TKJLock> CopyOfCopy = TKJLock::CreateCopy(Copy);
  EXPECT_EQ(CopyOfCopy->Instance(), Lock->Instance());
  {
    TRef<IXNLockSection> Section = Lock->WriteLock();
    // A section taken through the original shows as owned in the copy's counts, because both read
    // one instance.
    EXPECT_EQ(Copy->Instance()->Counts().OwningThread, XNCurrentThreadID());
  }
  Integer Value = 0;
  EXPECT_TRUE(Copy->Setter(Value, 1));
  EXPECT_EQ(Other.Log, std::vector<std::string>{"notified"});
  EXPECT_TRUE(Recorder.Log.empty());
  // Changes Value from 1 to 2 and returns true, yet Other's log stays at one entry: the copy of a
  // copy does not take Other's notification.
  EXPECT_TRUE(CopyOfCopy->Setter(Value, 2)) << "a copy made without a notification";
  EXPECT_EQ(Other.Log.size(), 1u);

  // CreateCopy refuses a null lock with EComponentError and this exact message.
  try {
    TKJLock::CreateCopy(nullptr);
    FAIL() << "a copy of no lock";
  } catch (const EComponentError& E) {
    EXPECT_EQ(E.Message(), "CreateCopy needs a lock to share");
  }
}

// The basic lock raises EAbstractError for every call that needs a section, a getter, a setter or
// a copy. Only ChangeNotify works, and it runs with no section held.
TEST(KJBasicLock, EveryLockingCallRaisesTheAbstractError)
{
  TRecorder Recorder;
  TRef<TKJBasicLock> Lock = TKJBasicLock::Create(Recorder.NotifyFunc());
  Integer Value = 0;
  const std::function<void()> Calls[] = {
      [&] { Lock->ReadLock(); },
      [&] { Lock->WriteLock(); },
      [&] { Lock->StopLock(); },
      [&] { Lock->UnlockAll(); },
      [&] { Lock->UnlockAllLockInOrder(nullptr); },
      [&] { Lock->Instance(); },
      [&] { Lock->Setter(Value, 1); },
      [&] { Lock->Getter(Value); },
      [&] { TKJLock::CreateCopy(Lock); },
  };
  // The index in each message identifies which call failed to raise.
  for (std::size_t I = 0; I < std::size(Calls); ++I) {
    try {
      Calls[I]();
      ADD_FAILURE() << "call " << I << " raised nothing";
    } catch (const EAbstractError& E) {
      EXPECT_EQ(E.Message(), "Abstract error") << "call " << I;
    }
  }
  // Still 0, so the setter raised before storing anything and called back nobody.
  EXPECT_EQ(Value, 0);
  EXPECT_TRUE(Recorder.Log.empty());
  Lock->ChangeNotify(); // takes no section
  EXPECT_EQ(Recorder.Log, std::vector<std::string>{"notified outside the section"});
}

// Names are listed in ordinal order: csExternal sits at 1 and stQueue at 2, matching the "1" and
// "2" that Show gives for them in the setter table.
TEST(KJLockTypes, TheEnumerationsHaveTypeInformation)
{
  const TTypeInfo* Clock = TypeInfo<TQDClockSource>();
  EXPECT_EQ(Clock->Kind, tkEnumeration);
  EXPECT_EQ(Clock->Name, "TQDClockSource");
  ASSERT_EQ(Clock->Names.size(), 2u);
  EXPECT_EQ(Clock->Names[1], "csExternal");
  const TTypeInfo* Sync = TypeInfo<TQDSynchronizeType>();
  EXPECT_EQ(Sync->Name, "TQDSynchronizeType");
  ASSERT_EQ(Sync->Names.size(), 3u);
  EXPECT_EQ(Sync->Names[0], "stNone");
  EXPECT_EQ(Sync->Names[2], "stQueue");
}

} // namespace
