// Text templates copied to the response with their named entries filled on the way out. An
// entry is a name between two equal delimiters, "%" or "#" (%TITLE%, #COUNT#). The template
// is a list of lines (THttpMemoFilter) or a file (THttpFileFilter). Part of unit HUtils.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "../engine/HttpEng.hpp"
#include "../framework/Strings.hpp"

namespace Orvanta {

// Called for each entry with Handled preset to true. A handler that leaves it true has
// written the replacement itself (or wants the entry to vanish); false lets the filter look
// the name up.
using THttpEntryEvent = std::function<void(const std::string& EntryName, bool& Handled)>;

// The scanner shared by the filters.
class THttpTextFilterComponent : public TGeneralHttpComponent {
 public:
  explicit THttpTextFilterComponent(TComponent* AOwner) : TGeneralHttpComponent(AOwner) {}

  THttpEntryEvent OnHttpEntry;

  // Writes Text through the current engine with its entries resolved. Without an
  // OnHttpEntry handler the text is written unchanged. An entry whose handler declines
  // becomes, in this order: the server variable of that name when it is not empty; for
  // "RANDOM_HIDDEN_INPUT" a hidden INPUT holding the seconds since midnight; the form
  // variable when it was submitted (even empty); for "TIME" and "DATE" the current time or
  // date; otherwise nothing. Server and form variables are written HTML-escaped ("&",
  // double quote, "<", ">"), since the visitor controls them.
  void PutString(std::string_view Text);

  // Position of the first delimiter in Text, or npos. A delimiter found becomes the current
  // delimiter.
  size_t StartEndVariable(std::string_view Text);
  // True when Text holds a character that cannot belong to an entry name.
  static bool HasTerminators(std::string_view Text);
  // True for the characters that end a name candidate: codes below "-", ".", "/" and
  // ":" to ">". Every code from 127 up belongs to names.
  static bool IsTerminator(char C) {
    const auto U = static_cast<unsigned char>(C);
    return U < '-' || U == '.' || U == '/' || (U >= ':' && U <= '>');
  }

  // Inside an OnHttpEntry handler: the delimiter of the entry being resolved on the calling
  // thread. Elsewhere: the delimiter of the last entry start found, by any call; '\0' before
  // the first.
  char CurrentDelimiter() const;

 protected:
  // PutString in two steps: Scan collects text in Pending and resolves entries (writing the
  // collected text first); Flush writes what is left. Several Scans may share one Flush.
  // Pending belongs to the caller, a local of one writing: the filter keeps nothing of a
  // writing, so that it can write for several requests at once.
  void Scan(THttpEngine& Engine, std::string& Pending, std::string_view S);
  void Flush(THttpEngine& Engine, std::string& Pending);

 private:
  void Resolve(THttpEngine& Engine, char Delimiter, const std::string& Name);

  static constexpr std::string_view Delimiters = "%#";
  // Only for CurrentDelimiter outside handlers; the scan itself works with its own copy.
  std::atomic<char> FCurrentDelimiter{'\0'};
};

// A template held as lines; an entry never spans two lines.
class THttpMemoFilter : public THttpTextFilterComponent {
 public:
  explicit THttpMemoFilter(TComponent* AOwner);
  ~THttpMemoFilter() override;

  TStringList* Text() const { return FText.get(); }
  void SetText(const TStrings* Value);  // copies the lines

  // Writes every line followed by CR LF, with its entries resolved.
  void Put();

 private:
  std::unique_ptr<TStringList> FText;
};

// A template read from a file.
class THttpFileFilter : public THttpTextFilterComponent {
 public:
  using THttpTextFilterComponent::THttpTextFilterComponent;

  // The template file. Empty: the running program's full file name with its extension
  // replaced by "htm" (".htm" added to a name without one); Put stores that name here. A
  // relative name is read from the running program's folder.
  std::string FileName;

  // Copies the file to the response, reading 255 bytes at a time; the text is handed to the
  // scanner in pieces that end after a character no entry can contain, so an entry is
  // resolved wherever it falls in the file. Raises Exception "<Name> : Can not find file
  // named <file>" or "<Name> : open error <file>"; a read failure ends the file early.
  void Put();

  // The full name of the file Put reads.
  std::string FullFileName();

 private:
  // Put reads FileName and may store into it; requests written at once take turns there.
  std::mutex FFileNameLock;
};

}  // namespace Orvanta
