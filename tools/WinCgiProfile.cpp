#include "WinCgiProfile.hpp"

#include "../engine/FormText.hpp"
#include "../framework/SysUtils.hpp"
#include "../frontends/CgiIniFile.hpp"

namespace Orvanta::WinCgiBridge {

namespace {
const char* const CRLF = "\r\n";

// The CGI variables handed on under their own names, and the Win-CGI names some also have.
const char* const StandardVariables[] = {
    "SERVER_SOFTWARE", "SERVER_NAME",       "SERVER_PORT",    "SERVER_PROTOCOL", "SERVER_ADMIN",
    "SERVER_ADDR",     "GATEWAY_INTERFACE", "REQUEST_METHOD", "REQUEST_URI",     "SCRIPT_NAME",
    "PATH_INFO",       "PATH_TRANSLATED",   "QUERY_STRING",   "REMOTE_HOST",     "REMOTE_ADDR",
    "REMOTE_PORT",     "REMOTE_USER",       "REMOTE_IDENT",   "AUTH_TYPE",       "CONTENT_TYPE",
    "CONTENT_LENGTH",  "DOCUMENT_ROOT",     "HTTPS"};
const std::pair<const char*, const char*> WinCgiNames[] = {
    {"SCRIPT_NAME", "Executable Path"},      {"PATH_INFO", "Logical Path"},
    {"PATH_TRANSLATED", "Physical Path"},    {"REMOTE_ADDR", "Remote Address"},
    {"SERVER_PROTOCOL", "Request Protocol"}, {"REMOTE_USER", "Authenticated Username"},
    {"AUTH_TYPE", "Authentication Method"}};

// "QUERY_STRING" as "Query String".
std::string SpacedName(const std::string& Name) {
  std::string Out;
  bool WordStart = true;
  for (char C : Name) {
    if (C == '_') {
      Out += ' ';
      WordStart = true;
    } else {
      Out += WordStart ? C : static_cast<char>(LowerCase(std::string(1, C))[0]);
      WordStart = false;
    }
  }
  return Out;
}

// A line the profile reader keeps as written: short enough, and no CR to end it early.
bool FitsOnALine(const std::string& Key, const std::string& Value) {
  return Key.size() + 1 + Value.size() <= TCGIIniFile::LineLimit &&
         Value.find('\r') == std::string::npos;
}

// A field name that reads back as itself as a key: the reader upper-cases and trims keys and
// takes the first "=" as their end, and a line starting with "[" is a section header.
bool UsableKey(const std::string& Key) {
  if (Key.empty() || Key.size() >= TCGIIniFile::KeyLimit || Key != Trim(Key) || Key[0] == '[')
    return false;
  for (unsigned char C : Key)
    if (C < ' ' || C == '=' || C == 127) return false;
  return true;
}

// A value the reader gives back unchanged from a key line: nothing trimmed away at its ends,
// no CR, no zero byte, and short enough.
bool LiteralValue(const std::string& Key, const std::string& Value) {
  if (!Value.empty() && (static_cast<unsigned char>(Value.front()) <= ' ' ||
                         static_cast<unsigned char>(Value.back()) <= ' '))
    return false;
  return FitsOnALine(Key, Value) && Value.find('\0') == std::string::npos;
}

class TProfileText {
 public:
  void Section(const char* Name) { FText += std::string("[") + Name + "]" + CRLF; }
  void Key(const std::string& Key, const std::string& Value) { FText += Key + "=" + Value + CRLF; }
  std::string Text() const { return FText; }

 private:
  std::string FText;
};

bool IsUrlEncodedForm(const std::string& ContentType) {
  const std::string Type = LowerCase(Trim(ContentType.substr(0, ContentType.find(';'))));
  return Type == "application/x-www-form-urlencoded";
}

// The fields of a URL-encoded body into "Form Literal" and "Form External".
void AddFormFields(const std::string& Body, const std::string& Folder, TProfileText& Profile,
                   TRequestFiles& Files) {
  std::map<std::string, int> Sent;  // upper-cased name -> times seen
  std::vector<std::pair<std::string, std::string>> Literal, External;
  size_t Pos = 0;
  FormText::FormPair Pair;
  while (FormText::NextPair(Body, Pos, Pair)) {
    std::string Name, Value;
    FormText::AppendDecoded(Pair.Name, Name);
    FormText::AppendDecoded(Pair.Value, Value);
    Name = Trim(Name);
    const int Times = Sent[UpperCase(Name)]++;
    const std::string Key = Times == 0 ? Name : Name + "_" + std::to_string(Times);
    if (!UsableKey(Key)) continue;  // a name the profile cannot carry is left out
    if (LiteralValue(Key, Value)) {
      Literal.emplace_back(Key, Value);
      continue;
    }
    const std::string Path = Folder + "/value" + std::to_string(Files.ValueFiles.size());
    Files.ValueFiles.emplace_back(Path, Value);
    External.emplace_back(Key, Path + " " + std::to_string(Value.size()));
  }
  Profile.Section("Form Literal");
  for (const auto& [Key, Value] : Literal) Profile.Key(Key, Value);
  Profile.Section("Form External");
  for (const auto& [Key, Value] : External) Profile.Key(Key, Value);
}

// "text/html;q=0.9" as the key "text/html" with the value "q=0.9" ("Yes" without one).
void AddAcceptedTypes(const std::string& Accept, TProfileText& Profile) {
  Profile.Section("Accept");
  size_t Start = 0;
  while (Start <= Accept.size()) {
    size_t Comma = Accept.find(',', Start);
    if (Comma == std::string::npos) Comma = Accept.size();
    const std::string Item = Accept.substr(Start, Comma - Start);
    Start = Comma + 1;
    const size_t Semicolon = Item.find(';');
    const std::string Type = Trim(Item.substr(0, Semicolon));
    const std::string Parameters =
        Semicolon == std::string::npos ? "Yes" : Trim(Item.substr(Semicolon + 1));
    if (UsableKey(Type) && FitsOnALine(Type, Parameters)) Profile.Key(Type, Parameters);
  }
}
}  // namespace

TRequestFiles BuildRequestFiles(const std::map<std::string, std::string>& Variables,
                                const std::string& Body, const std::string& Folder) {
  TRequestFiles Files;
  auto Refuse = [&Files](int Status, const std::string& Reason) {
    Files.Status = Status;
    Files.Reason = Reason;
    return Files;
  };
  auto Variable = [&Variables](const std::string& Name) {
    auto It = Variables.find(Name);
    return It == Variables.end() ? std::string() : It->second;
  };

  TProfileText Profile;
  Profile.Section("CGI");
  for (const char* Name : StandardVariables) {
    auto It = Variables.find(Name);
    if (It == Variables.end()) continue;
    const std::string Key = SpacedName(Name);
    if (!FitsOnALine(Key, It->second))
      return Refuse(
          std::string(Name) == "QUERY_STRING" || std::string(Name) == "REQUEST_URI" ? 414 : 400,
          "the value of " + std::string(Name) + " does not fit on a profile line");
    Profile.Key(Key, It->second);
  }
  for (const auto& [Name, WinCgiName] : WinCgiNames)
    if (auto It = Variables.find(Name); It != Variables.end()) Profile.Key(WinCgiName, It->second);
  Profile.Key("CGI Version", "CGI/1.3a WIN");

  Profile.Section("System");
  Profile.Key("Output File", Folder + "/output");
  if (!Body.empty()) Profile.Key("Content File", Folder + "/content");

  Profile.Section("Extra Headers");
  for (const auto& [Name, Value] : Variables) {
    if (Name.rfind("HTTP_", 0) != 0 || Name == "HTTP_ACCEPT") continue;
    const std::string Key = SpacedName(Name.substr(5));
    if (!UsableKey(Key)) continue;  // a header name too long to be a key is left out
    if (!FitsOnALine(Key, Value))
      return Refuse(431, "the request header " + Name + " does not fit on a profile line");
    Profile.Key(Key, Value);
  }
  AddAcceptedTypes(Variable("HTTP_ACCEPT"), Profile);

  if (Variable("REQUEST_METHOD") != "GET" && IsUrlEncodedForm(Variable("CONTENT_TYPE")))
    AddFormFields(Body, Folder, Profile, Files);
  Files.Profile = Profile.Text();
  return Files;
}

bool CgiResponseFromOutput(const std::string& Output, std::string& Response) {
  const size_t HeaderEnd = Output.find("\r\n\r\n");
  const size_t BareEnd = Output.find("\n\n");
  if (HeaderEnd == std::string::npos && BareEnd == std::string::npos) return false;
  if (Output.rfind("HTTP/", 0) != 0) {
    Response = Output;
    return true;
  }
  // "HTTP/1.0 404 Not Found" -> "Status: 404 Not Found"
  const size_t LineEnd = Output.find('\n');
  std::string StatusLine = Output.substr(0, LineEnd);
  if (!StatusLine.empty() && StatusLine.back() == '\r') StatusLine.pop_back();
  const size_t Blank = StatusLine.find(' ');
  if (Blank == std::string::npos) return false;
  Response = "Status: " + Trim(StatusLine.substr(Blank + 1)) + CRLF + Output.substr(LineEnd + 1);
  return true;
}

}  // namespace Orvanta::WinCgiBridge
