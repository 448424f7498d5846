#include "HttpCookie.hpp"

#include <cmath>
#include <cstring>
#include <mutex>

#include "HttpEng.hpp"

namespace Orvanta {

namespace {
// 20 seconds as a date-time difference.
constexpr double SessionCookieWindow = 20.0 / 86400.0;

// A Path or Domain value: no control byte (CR and LF among them) and no ";".
bool IsAttributeValue(const std::string& S) {
  for (unsigned char C : S)
    if (C < 32 || C == 127 || C == ';') return false;
  return true;
}
}  // namespace

void THttpCookie::SetCookie(const std::string& Value, TDateTime Expires) {
  const std::string Encoded = URLEncode(Coded ? Scramble(Value, CodeKey) : Value);
  if (Trim(CookieName).empty()) return;
  // The properties keep their trimmed text. One cookie component may serve requests on
  // several threads at once: the trimming and the copy this request writes with are one step
  // under a lock, and the properties are written only when trimming changes them.
  std::string Domain, Path;
  {
    static std::mutex Normalising;
    std::lock_guard<std::mutex> Guard(Normalising);
    std::string Trimmed = Trim(this->Domain);
    if (Trimmed != this->Domain) this->Domain = Trimmed;
    Trimmed = Trim(this->Path);
    if (Trimmed.empty()) Trimmed = "/";
    if (Trimmed != this->Path) this->Path = Trimmed;
    Domain = this->Domain;
    Path = this->Path;
  }
  const char* Invalid = !IsHttpToken(CookieName)                      ? "name"
                        : !IsAttributeValue(Path)                     ? "Path"
                        : !IsAttributeValue(Domain)                   ? "Domain"
                        : !SameSite.empty() && !IsHttpToken(SameSite) ? "SameSite"
                                                                      : nullptr;
  if (Invalid != nullptr)
    throw Exception((Name().empty() ? std::string("THttpCookie") : Name()) + ": invalid cookie " +
                    Invalid);
  std::string Header = CookieName + "=" + Encoded + "; Path=" + Path + ";";
  if (!Domain.empty()) Header += " Domain=" + Domain + ";";
  if (std::fabs(Expires - Now()) > SessionCookieWindow)
    Header += " expires=" + HttpDate(Expires) + ";";
  // The flags follow the ";"-ended attributes, separated by "; ", the last one without.
  std::string Flags;
  auto AddFlag = [&Flags](const std::string& Flag) {
    Flags += (Flags.empty() ? " " : "; ") + Flag;
  };
  if (Secure) AddFlag("secure");
  if (HttpOnly) AddFlag("HttpOnly");
  if (!SameSite.empty()) AddFlag("SameSite=" + SameSite);
  CurrentHttpEngine()->PutHttpHeader("set-cookie", Header + Flags);
}

std::string THttpCookie::ReadCookie(const std::string& Default) {
  std::string Data = CurrentHttpEngine()->GetHttpCookie();
  if (UpperCase(Data.substr(0, 7)) == "COOKIE=") Data.erase(0, 7);
  for (char& C : Data)
    if (C == ';') C = '&';
  const std::string Value = URLParseEncodedString(CookieName, Data + "&", "");
  if (Value.empty()) return Default;
  return Coded ? UnScramble(Value, CodeKey) : Value;
}

void THttpCookie::DeleteCookie() {
  SetCookie("", Now() - 7);
}

void THttpCookie::SetName(const std::string& NewName) {
  FollowRename(CookieName, NewName);
  TComponent::SetName(NewName);
}

// Pairs without "=" are skipped, as the form-data lookup does, so they cannot hide the pair
// that follows them.
std::string URLParseEncodedString(const std::string& Name, const std::string& Data,
                                  const std::string& Default) {
  const std::string Key = UpperCase(Trim(Name));
  size_t Pos = 0;
  while (Pos <= Data.size()) {
    size_t Amp = Data.find('&', Pos);
    if (Amp == std::string::npos) Amp = Data.size();
    const size_t Eq = Data.find('=', Pos);
    if (Eq != std::string::npos && Eq < Amp &&
        UpperCase(Trim(URLDecode(Data.substr(Pos, Eq - Pos)))) == Key)
      return URLDecode(Data.substr(Eq + 1, Amp - Eq - 1));
    Pos = Amp + 1;
  }
  return Default;
}

}  // namespace Orvanta
