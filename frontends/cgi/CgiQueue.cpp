#include "CgiQueue.hpp"

#include <cstring>

#include "../../framework/SysUtils.hpp"
#include "../../platform/Files.hpp"
#include "../../platform/Time.hpp"
#include "../../platform/WindowMark.hpp"

namespace Orvanta {

namespace {
// How long an access waits for another holder of the queue's lock: about as long as the
// eleven attempts 100 ms apart that clients and server have always allowed each other.
constexpr int LockWaitMilliseconds = 1100;
// A queue that is removed or replaced between opening and locking is opened again; more
// than a few turns mean a server is being set up and torn down over and over.
constexpr int ReopenAttempts = 5;
// How often an idle server marks its queue as alive; clients give up after 30 seconds.
constexpr double HeartbeatInterval = 1;

void PutLittleEndian(std::string& Out, size_t Offset, uint64_t Value, size_t Bytes) {
  for (size_t I = 0; I < Bytes; ++I) Out[Offset + I] = static_cast<char>((Value >> (8 * I)) & 0xFF);
}

uint64_t GetLittleEndian(const char* In, size_t Bytes) {
  uint64_t Value = 0;
  for (size_t I = 0; I < Bytes; ++I)
    Value |= static_cast<uint64_t>(static_cast<unsigned char>(In[I])) << (8 * I);
  return Value;
}

std::string EncodeAll(const std::vector<TQueueRecord>& Records) {
  std::string Content;
  Content.reserve(Records.size() * QueueRecordSize);
  for (const TQueueRecord& Record : Records) Content += EncodeQueueRecord(Record);
  return Content;
}

// The queue file opened and locked, checked to be the file its name leads to. Readers share
// the lock, so that many waiting clients asking for their status do not hold each other up.
class TLockedQueue {
 public:
  TLockedQueue(const std::string& Path, bool& Missing, bool Exclusive = true) {
    Missing = false;
    for (int Attempt = 0; Attempt < ReopenAttempts; ++Attempt) {
      std::string Error;
      const Platform::OpenResult Result = Platform::OpenExistingFile(
          Path, Platform::FileAccess::ReadWrite, FFd, Error, Platform::LinkPolicy::Refuse);
      if (Result == Platform::OpenResult::Missing) {
        Missing = true;
        return;
      }
      if (Result != Platform::OpenResult::Opened) return;
      if (!Platform::LockFileWithin(FFd, Exclusive, LockWaitMilliseconds)) {
        Close();
        return;
      }
      if (Platform::IsSameFile(FFd, Path)) return;
      Close();  // removed or replaced while we waited: the name leads elsewhere now
    }
  }
  ~TLockedQueue() { Close(); }
  TLockedQueue(const TLockedQueue&) = delete;
  TLockedQueue& operator=(const TLockedQueue&) = delete;
  bool Held() const { return FFd >= 0; }
  int Fd() const { return FFd; }

 private:
  void Close() {
    if (FFd >= 0) Platform::CloseFile(FFd);
    FFd = -1;
  }
  int FFd = -1;
};
}  // namespace

std::string EncodeQueueRecord(const TQueueRecord& Record) {
  std::string Out(QueueRecordSize, '\0');
  Out[0] = static_cast<char>(Record.Status);
  uint64_t Bits = 0;
  static_assert(sizeof Bits == sizeof Record.Queued);
  std::memcpy(&Bits, &Record.Queued, sizeof Bits);
  PutLittleEndian(Out, 4, Bits, 8);
  const size_t Length = std::min(Record.Name.size(), MaxQueueRecordName);
  std::memcpy(&Out[12], Record.Name.data(), Length);
  return Out;
}

std::vector<TQueueRecord> DecodeQueueRecords(const std::string& Content) {
  std::vector<TQueueRecord> Records;
  const size_t Count = Content.size() / QueueRecordSize;
  Records.reserve(Count);
  for (size_t I = 0; I < Count; ++I) {
    const char* Raw = Content.data() + I * QueueRecordSize;
    TQueueRecord Record;
    Record.Status = Raw[0] == 0 ? TQueueStatus::Pending : TQueueStatus::Serving;
    const uint64_t Bits = GetLittleEndian(Raw + 4, 8);
    std::memcpy(&Record.Queued, &Bits, sizeof Bits);
    const char* Name = Raw + 12;
    const void* Zero = std::memchr(Name, 0, QueueRecordNameSize);
    const size_t Length = Zero != nullptr
                              ? static_cast<size_t>(static_cast<const char*>(Zero) - Name)
                              : QueueRecordNameSize;
    Record.Name.assign(Name, Length);
    Records.push_back(std::move(Record));
  }
  return Records;
}

bool SameQueueName(const std::string& A, const std::string& B) {
  return A.size() == B.size() && UpperCase(A) == UpperCase(B);
}

bool TCgiQueueFile::Exists() const {
  return Platform::RegularFileExists(FPath);
}

double TCgiQueueFile::HeartbeatAge() const {
  double Modified = 0;
  if (!Platform::GetFileTime(FPath, Modified)) return 1e9;
  return Platform::NowUnixSeconds() - Modified;
}

bool TCgiQueueFile::Edit(const std::function<TEditResult(std::vector<TQueueRecord>&)>& Change) {
  bool Missing = false;
  TLockedQueue Queue(FPath, Missing);
  if (!Queue.Held()) return false;
  std::string Content;
  if (!Platform::ReadWholeFile(Queue.Fd(), Content)) return false;
  std::vector<TQueueRecord> Records = DecodeQueueRecords(Content);
  switch (Change(Records)) {
    case TEditResult::Keep:
      return true;
    case TEditResult::Write:
      // Written in place under the lock: a queue made anew would leave a client that waits
      // for the old file's lock appending to a file nobody reads. Writing sets the file's
      // date, which is the heartbeat.
      return Platform::OverwriteFileContent(Queue.Fd(), EncodeAll(Records),
                                            static_cast<int64_t>(Content.size()));
    case TEditResult::Beat:
      break;
  }
  // An idle server polls every few milliseconds; the heartbeat counts in tens of seconds.
  double Modified = 0;
  const double Now = Platform::NowUnixSeconds();
  if (Platform::GetFileTime(Queue.Fd(), Modified) && Now - Modified < HeartbeatInterval)
    return true;
  return Platform::SetFileTime(Queue.Fd(), Now);
}

bool TCgiQueueFile::Read(std::vector<TQueueRecord>& Records, bool& Missing) const {
  TLockedQueue Queue(FPath, Missing, /*Exclusive=*/false);
  if (!Queue.Held()) return false;
  std::string Content;
  if (!Platform::ReadWholeFile(Queue.Fd(), Content)) return false;
  Records = DecodeQueueRecords(Content);
  return true;
}

bool TCgiQueueFile::Append(const std::string& Name) {
  return Edit([&Name](std::vector<TQueueRecord>& Records) {
    Records.push_back({TQueueStatus::Pending, Now(), Name});
    return TEditResult::Write;
  });
}

TRequestStatus TCgiQueueFile::StatusOf(const std::string& Name) const {
  std::vector<TQueueRecord> Records;
  bool Missing = false;
  if (!Read(Records, Missing))
    return Missing ? TRequestStatus::ServerGone : TRequestStatus::ServerBusy;
  for (const TQueueRecord& Record : Records)
    if (SameQueueName(Record.Name, Name))
      return Record.Status == TQueueStatus::Pending ? TRequestStatus::Pending
                                                    : TRequestStatus::Serving;
  return TRequestStatus::Done;
}

bool TCgiQueueFile::Remove(const std::string& Name) {
  return Edit([&Name](std::vector<TQueueRecord>& Records) {
    std::erase_if(Records, [&Name](const TQueueRecord& R) { return SameQueueName(R.Name, Name); });
    return TEditResult::Write;
  });
}

bool TCgiQueueFile::SetUp(std::string& Error) {
  for (int Attempt = 0; Attempt < ReopenAttempts; ++Attempt) {
    int Fd = -1;
    if (!Platform::OpenOrCreateFile(FPath, Fd, Error)) return false;
    if (!Platform::LockFileWithin(Fd, true, LockWaitMilliseconds) ||
        !Platform::IsSameFile(Fd, FPath)) {
      Platform::CloseFile(Fd);
      continue;
    }
    std::string Content;
    bool Ok = Platform::ReadWholeFile(Fd, Content);
    if (Ok) {
      // Clients may have queued before this server was up; their records stay. A record
      // whose request file is gone has nobody left to answer.
      std::vector<TQueueRecord> Records = DecodeQueueRecords(Content);
      std::erase_if(Records,
                    [](const TQueueRecord& R) { return !Platform::RegularFileExists(R.Name); });
      for (TQueueRecord& Record : Records) Record.Status = TQueueStatus::Pending;
      Ok = Platform::OverwriteFileContent(Fd, EncodeAll(Records),
                                          static_cast<int64_t>(Content.size())) &&
           Platform::SetFileTime(Fd, Platform::NowUnixSeconds());
    }
    if (!Ok) Error = Platform::FileErrorMessage("write", FPath, Platform::LastErrorText());
    Platform::CloseFile(Fd);
    return Ok;
  }
  Error = Platform::FileErrorMessage("lock", FPath, "busy");
  return false;
}

int TCgiQueueFile::OpenOwner() const {
  int Fd = -1;
  std::string Error;
  if (Platform::OpenExistingFile(FPath, Platform::FileAccess::Read, Fd, Error,
                                 Platform::LinkPolicy::Refuse) != Platform::OpenResult::Opened)
    return -1;
  return Fd;
}

bool TCgiQueueFile::RemoveIfSame(int Owner) const {
  if (Owner < 0 || !Platform::IsSameFile(Owner, FPath)) return false;
  return Platform::DeleteFile(FPath);
}

bool TCgiQueueFile::RemoveIfDead(const std::string& Title) const {
  bool Missing = false;
  TLockedQueue Queue(FPath, Missing);
  if (!Queue.Held()) return false;
  // A server takes its title before it sets up its queue, and sets it up under this lock.
  if (Platform::FindWindow(Title)) return false;
  return Platform::DeleteFile(FPath);
}

}  // namespace Orvanta
