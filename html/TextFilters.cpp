#include "TextFilters.hpp"

#include "../framework/Streams.hpp"
#include "../platform/Files.hpp"
#include "ComponentEngine.hpp"

namespace Orvanta {

namespace {

// A closing delimiter is looked for at most this far after the opening one; a name longer
// than that is written as text.
constexpr size_t CloseWindow = 32000;
// The file filter reads its template this many bytes at a time.
constexpr int64_t ChunkSize = 255;
// Text without entries is written once this much has been collected.
constexpr size_t FlushSize = 64 * 1024;

void Write(THttpEngine& Engine, const std::string& Text) {
  if (!Text.empty()) Engine.Put(Text);
}

// Whether the file filter may end a piece after C: a terminator that is not a delimiter.
bool EndsPiece(char C) {
  return C != '%' && C != '#' && THttpTextFilterComponent::IsTerminator(C);
}

// The entries being resolved on this thread, innermost first. A handler that asks its filter
// for the current delimiter gets that of its own entry, whatever the same filter scans for
// other requests meanwhile; a handler that writes another template nests a second entry.
struct TActiveEntry {
  const THttpTextFilterComponent* Filter;
  char Delimiter;
  const TActiveEntry* Outer;
};
thread_local const TActiveEntry* ActiveEntries = nullptr;

// Makes an entry active on this thread for the life of the object, also when the handler
// raises.
class TEntryScope {
 public:
  TEntryScope(const THttpTextFilterComponent* Filter, char Delimiter)
      : FEntry{Filter, Delimiter, ActiveEntries} {
    ActiveEntries = &FEntry;
  }
  ~TEntryScope() { ActiveEntries = FEntry.Outer; }
  TEntryScope(const TEntryScope&) = delete;
  TEntryScope& operator=(const TEntryScope&) = delete;

 private:
  TActiveEntry FEntry;
};

// Seconds since local midnight.
int SecondsOfDay() {
  int Hour, Minute, Second, Milliseconds;
  DecodeTime(Now(), Hour, Minute, Second, Milliseconds);
  return Hour * 3600 + Minute * 60 + Second;
}

}  // namespace

// ---- THttpTextFilterComponent -----------------------------------------------------------

bool THttpTextFilterComponent::HasTerminators(std::string_view Text) {
  for (char C : Text)
    if (IsTerminator(C)) return true;
  return false;
}

size_t THttpTextFilterComponent::StartEndVariable(std::string_view Text) {
  const size_t Pos = Text.find_first_of(Delimiters);
  if (Pos != std::string_view::npos) FCurrentDelimiter.store(Text[Pos], std::memory_order_relaxed);
  return Pos;
}

char THttpTextFilterComponent::CurrentDelimiter() const {
  for (const TActiveEntry* Entry = ActiveEntries; Entry != nullptr; Entry = Entry->Outer)
    if (Entry->Filter == this) return Entry->Delimiter;
  return FCurrentDelimiter.load(std::memory_order_relaxed);
}

void THttpTextFilterComponent::PutString(std::string_view S) {
  THttpEngine& Engine = ComponentEngine(*this);
  std::string Pending;
  Scan(Engine, Pending, S);
  Flush(Engine, Pending);
}

// Text between entries is collected and goes to the engine just before an entry is
// resolved (the handler writes to the engine itself) and at the end: one engine call per
// entry rather than one per piece of text.
void THttpTextFilterComponent::Flush(THttpEngine& Engine, std::string& Pending) {
  if (Pending.empty()) return;
  try {
    Engine.Put(Pending);
  } catch (...) {
    Pending.clear();  // never sent twice by a later call
    throw;
  }
  Pending.clear();
}

void THttpTextFilterComponent::Scan(THttpEngine& Engine, std::string& Pending, std::string_view S) {
  if (!OnHttpEntry) {
    Pending.append(S);
    return;
  }
  constexpr size_t None = std::string_view::npos;
  // The next position of each delimiter at or after P, found with memchr and searched again
  // only once P has passed it: the scan stays linear in the length of S.
  size_t Next[2] = {S.find(Delimiters[0]), S.find(Delimiters[1])};
  size_t P = 0;
  for (;;) {
    for (size_t& N : Next)
      if (N != None && N < P) N = S.find(Delimiters[&N - Next], P);
    const size_t D = std::min(Next[0], Next[1]);
    if (D == None) break;
    const char Delimiter = S[D];
    // Stored only when it changes: requests scanning at once then seldom write to the
    // component's memory.
    if (FCurrentDelimiter.load(std::memory_order_relaxed) != Delimiter)
      FCurrentDelimiter.store(Delimiter, std::memory_order_relaxed);
    Pending.append(S.substr(P, D - P));

    // The entry ends at the next same delimiter unless a terminator comes first (the other
    // delimiter is a terminator too).
    size_t E = None;
    const size_t Limit = std::min(S.size(), D + 1 + CloseWindow);
    for (size_t I = D + 1; I < Limit; ++I) {
      if (S[I] == Delimiter) {
        E = I;
        break;
      }
      if (IsTerminator(S[I])) break;
    }
    if (E == None) {
      Pending += Delimiter;
      P = D + 1;
      continue;
    }
    Flush(Engine, Pending);
    // A name holds no blanks (they are terminators), so it needs no trimming.
    Resolve(Engine, Delimiter, std::string(S.substr(D + 1, E - D - 1)));
    P = E + 1;
  }
  Pending.append(S.substr(P));
}

void THttpTextFilterComponent::Resolve(THttpEngine& Engine, char Delimiter,
                                       const std::string& Name) {
  bool Handled = true;
  {
    TEntryScope Active(this, Delimiter);
    OnHttpEntry(Name, Handled);
  }
  if (Handled) return;
  const std::string Server = Engine.ServerVar(Name);
  if (!Server.empty() && Server != NotAvailable) {
    Write(Engine, HtmlEscape(Server));
    return;
  }
  if (Name == "RANDOM_HIDDEN_INPUT") {
    // Differs from one second to the next, so a page holding it is never taken from a cache.
    Engine.Put("<INPUT TYPE=\"HIDDEN\" NAME=\"RANDOM_HIDDEN_INPUT\" VALUE=\"" +
               std::to_string(SecondsOfDay()) + "\">");
    return;
  }
  const std::string Form = Engine.FormVar(Name, NotAvailable);
  if (Form != NotAvailable) {
    Write(Engine, HtmlEscape(Form));
    return;
  }
  if (Name == "TIME")
    Engine.Put(TimeToStr(Now()));
  else if (Name == "DATE")
    Engine.Put(DateToStr(Now()));
}

// ---- THttpMemoFilter --------------------------------------------------------------------

THttpMemoFilter::THttpMemoFilter(TComponent* AOwner)
    : THttpTextFilterComponent(AOwner), FText(std::make_unique<TStringList>()) {}

THttpMemoFilter::~THttpMemoFilter() = default;

void THttpMemoFilter::SetText(const TStrings* Value) {
  FText->Assign(Value);
}

// Line by line: CR and LF end every entry name, so an entry never spans two lines, and
// the text between two lines' entries still goes to the engine in one piece.
void THttpMemoFilter::Put() {
  THttpEngine& Engine = ComponentEngine(*this);
  std::string Pending;
  for (int I = 0; I < FText->Count(); ++I) {
    Scan(Engine, Pending, FText->Strings(I));
    Pending += "\r\n";  // holds no delimiter: nothing to scan
  }
  Flush(Engine, Pending);
}

// ---- THttpFileFilter --------------------------------------------------------------------

std::string THttpFileFilter::FullFileName() {
  std::string Name = FileName;
  const std::string Module = ExeOrDllPath();
  if (Name.empty()) {
    // The program's own name with "htm" for its extension: shop.cgi reads shop.htm, and a
    // program without extension, as most are here, reads <program>.htm.
    const std::string Base = ExtractFileName(Module);
    const size_t Dot = Base.find('.');
    Name = ExtractFilePath(Module) +
           (Dot == std::string::npos ? Base + "." : Base.substr(0, Dot + 1)) + "htm";
  }
  if (IsAbsolutePath(Name)) return Name;
  return ExtractFilePath(Module) + Name;
}

void THttpFileFilter::Put() {
  std::string Full;
  {
    std::lock_guard<std::mutex> Lock(FFileNameLock);
    Full = FullFileName();
    if (FileName.empty()) FileName = Full;
  }
  if (!Platform::FileExists(Full)) throw Exception(Name() + " : Can not find file named " + Full);
  std::unique_ptr<TFileStream> File;
  try {
    // Others may read and write the template meanwhile.
    File = std::make_unique<TFileStream>(Full, fmOpenRead | fmShareDenyNone);
  } catch (const EFOpenError&) {
    throw Exception(Name() + " : open error " + Full);
  }

  // A piece handed to the scanner ends after a character that is neither part of a name nor
  // a delimiter. The scanner's result over such pieces equals its result over the whole text
  // (an entry cannot contain that character), so an entry is never cut between two pieces;
  // the rest waits for the next chunk.
  THttpEngine& Engine = ComponentEngine(*this);
  std::string Unscanned;  // read but not yet handed to the scanner
  std::string Pending;    // scanned but not yet written
  char Buffer[ChunkSize];
  for (;;) {
    const int64_t Got = File->Read(Buffer, ChunkSize);
    if (Got <= 0) break;  // end of file, or a read failure, which ends the file early
    Unscanned.append(Buffer, static_cast<size_t>(Got));
    // Only the new bytes can hold a cut: the older rest has none.
    const size_t Old = Unscanned.size() - static_cast<size_t>(Got);
    size_t Cut = Unscanned.size();
    while (Cut > Old && !EndsPiece(Unscanned[Cut - 1])) --Cut;
    if (Cut > Old) {
      Scan(Engine, Pending, std::string_view(Unscanned).substr(0, Cut));
      Unscanned.erase(0, Cut);
      // A long stretch without entries is written as it grows, not held whole.
      if (Pending.size() >= FlushSize) Flush(Engine, Pending);
    }
  }
  Scan(Engine, Pending, Unscanned);
  Flush(Engine, Pending);
}

}  // namespace Orvanta
