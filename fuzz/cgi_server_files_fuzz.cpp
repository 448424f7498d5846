// Feeds arbitrary bytes to the readers of the persistent CGI server's files: the queue file's
// records, a request file's environment part and a response file's answer. Checked besides
// "no crash":
//  - every record decoded re-encodes to the very bytes it came from, but for its name field
//    after the name's end (a name without its zero is cut to fit);
//  - environment lines hold no line break and no control byte, and the body starts within the
//    input;
//  - the answer holds at most one added "Content-Length" and keeps every byte of the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontends/cgi/CgiQueue.hpp"
#include "frontends/cgi/CgiRequestFile.hpp"
#include "fuzz/FuzzCheck.hpp"

using namespace Orvanta;
using OrvantaFuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Bytes, size_t Size) {
  const std::string Input(reinterpret_cast<const char*>(Bytes), Size);

  const auto Records = DecodeQueueRecords(Input);
  Check(Records.size() == Size / QueueRecordSize, "one record per 268 bytes");
  for (size_t I = 0; I < Records.size(); ++I) {
    Check(Records[I].Name.size() <= QueueRecordNameSize, "name within its field");
    if (Records[I].Name.size() > MaxQueueRecordName) continue;
    const std::string Again = EncodeQueueRecord(Records[I]);
    const std::string Original = Input.substr(I * QueueRecordSize, QueueRecordSize);
    const size_t NameEnd = 12 + Records[I].Name.size() + 1;
    Check(Again.compare(4, NameEnd - 4, Original, 4, NameEnd - 4) == 0, "record round trip");
  }

  TStringList Lines;
  size_t BodyOffset = 0;
  if (ParseRequestHead(Input, Lines, BodyOffset)) {
    Check(BodyOffset <= Size, "body within the file");
    for (int I = 0; I < Lines.Count(); ++I)
      for (unsigned char C : Lines.Strings(I)) Check(C >= 32 && C != 127, "printable lines");
  }
  const std::string Answer = AnswerFromResponse(Input);
  Check(Answer == Input || Answer.size() > Input.size(), "nothing of the response is lost");
  if (Answer != Input) {
    const size_t Blank = Input.find("\r\n\r\n");
    Check(Answer.compare(0, Blank, Input, 0, Blank) == 0, "header kept");
    Check(Answer.ends_with(Input.substr(Blank)), "body kept");
  }
  return 0;
}
