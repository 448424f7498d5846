// The queue file of the persistent CGI server: the requests that client processes handed to
// the server, as a sequence of 268-byte records, and the file's modification time as the
// server's heartbeat. Every access holds the file's exclusive lock, and every holder checks
// that the name still leads to the file it locked, so a record is never written into a
// queue that was removed meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../../framework/DateTime.hpp"

namespace Orvanta {

// A record's status byte.
enum class TQueueStatus : uint8_t { Pending = 0, Serving = 1 };

// One request in the queue.
struct TQueueRecord {
  TQueueStatus Status = TQueueStatus::Pending;
  TDateTime Queued = 0;  // when the client handed it over
  std::string Name;      // the request's file: the request file, or a Win-CGI profile file
};

// Layout of a record, little-endian: status (1 byte), 3 reserved bytes, the queue time as an
// IEEE double (8 bytes), the name zero-terminated in 256 bytes.
constexpr size_t QueueRecordSize = 268;
constexpr size_t QueueRecordNameSize = 256;
// The longest name a record holds (the rest of its field is the terminating zero).
constexpr size_t MaxQueueRecordName = QueueRecordNameSize - 1;

// The 268 bytes of Record. The name must be at most MaxQueueRecordName bytes and hold no
// zero byte (HandOver checks it); a longer one is cut.
std::string EncodeQueueRecord(const TQueueRecord& Record);
// The records of a queue file's content. A trailing piece shorter than a record is ignored;
// a name field without its zero is taken whole (256 bytes); a status byte other than 0 or 1
// reads as being served, so such a record is never taken but stays until its request is
// completed.
std::vector<TQueueRecord> DecodeQueueRecords(const std::string& Content);

// Names in the queue are compared without regard to case.
bool SameQueueName(const std::string& A, const std::string& B);

// What a client learns about its request.
enum class TRequestStatus { Pending, Serving, Done, ServerGone, ServerBusy };

class TCgiQueueFile {
 public:
  explicit TCgiQueueFile(std::string Path) : FPath(std::move(Path)) {}
  const std::string& Path() const { return FPath; }

  bool Exists() const;
  // Seconds since the last heartbeat; a large value when the file is missing.
  double HeartbeatAge() const;

  // Appends a pending record for Name, queued now, and beats the heartbeat. False when the
  // file is missing or stays busy.
  bool Append(const std::string& Name);
  // The status of the record named Name (Done when none is left; ServerGone when the file is
  // missing; ServerBusy when it stays locked).
  TRequestStatus StatusOf(const std::string& Name) const;
  // Takes the first pending record for which Takes answers true and marks it being served;
  // a pending record that Takes refuses stops the search and is returned untouched with
  // Taken false. Without a pending record the heartbeat beats. False when nothing is
  // pending or the file is missing or busy.
  template <typename TTakes>
  bool TakeNext(TTakes&& Takes, TQueueRecord& Record, bool& Taken);
  // Removes every record named Name, keeps all others, and beats the heartbeat.
  bool Remove(const std::string& Name);

  // The server's set-up: opens or creates the file; records whose request file still exists
  // stay (as pending: a request that an earlier server took but did not finish is served
  // again), others go. False with Error set when the file cannot be created.
  bool SetUp(std::string& Error);
  // Removes the file when it is still the very file Owner names; used by its server at its
  // end, so that a newer server's queue is never removed.
  bool RemoveIfSame(int Owner) const;
  // Removes the file when no live server holds Title: a killed server's queue. Holding the
  // file's lock while looking keeps this from removing the queue of a server that sets up
  // at that moment.
  bool RemoveIfDead(const std::string& Title) const;
  // An open descriptor on the current file (for RemoveIfSame), -1 when missing.
  int OpenOwner() const;

 private:
  // What an edit does with the file.
  enum class TEditResult { Keep, Write, Beat };
  // Runs Change on the locked file's records: Write writes them back, Beat only marks the
  // file as touched now. False when the file is missing or stays busy.
  bool Edit(const std::function<TEditResult(std::vector<TQueueRecord>&)>& Change);
  bool Read(std::vector<TQueueRecord>& Records, bool& Missing) const;
  std::string FPath;
};

template <typename TTakes>
bool TCgiQueueFile::TakeNext(TTakes&& Takes, TQueueRecord& Record, bool& Taken) {
  bool Found = false;
  Taken = false;
  const bool Ok = Edit([&](std::vector<TQueueRecord>& Records) {
    for (TQueueRecord& Candidate : Records) {
      if (Candidate.Status != TQueueStatus::Pending) continue;
      Found = true;
      Record = Candidate;
      if (!Takes(Candidate.Name)) return TEditResult::Keep;
      Candidate.Status = TQueueStatus::Serving;
      Record.Status = TQueueStatus::Serving;
      Taken = true;
      return TEditResult::Write;
    }
    return TEditResult::Beat;  // nothing pending: the server is alive and idle
  });
  return Ok && Found;
}

}  // namespace Orvanta
