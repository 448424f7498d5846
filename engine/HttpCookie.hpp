// THttpCookie: sets, reads and deletes one named browser cookie through the current engine,
// optionally scrambled under a numeric key. Part of unit HUtils; it lives beside the engine
// because the engine's sessions keep their file name in such a cookie.
#pragma once

#include <string>

#include "../framework/Classes.hpp"
#include "../framework/DateTime.hpp"

namespace Orvanta {

class THttpCookie : public TComponent {
 public:
  explicit THttpCookie(TComponent* AOwner) : TComponent(AOwner) {}

  std::string CookieName;  // follows the component's name, see SetName
  std::string Domain;      // omitted when empty
  std::string Path;        // written as "/" when empty
  bool Secure = false;     // sent back over HTTPS only
  bool HttpOnly = false;   // kept from the page's scripts
  std::string SameSite;    // "Lax", "Strict" or "None"; omitted when empty
  bool Coded = false;      // scramble the value under CodeKey before URL coding
  int CodeKey = 0;

  // Adds a "set-cookie" header. An expiry within 20 seconds of now (pass Now()) makes a
  // cookie without expiry date, which lives as long as the browser session. Raises Exception
  // ("<component name>: invalid cookie name", or Path, Domain, SameSite), writing nothing,
  // when the name is not an HTTP token, SameSite is not a token, or Path or Domain holds a
  // control byte or ";": each would end the header line or the attribute early.
  void SetCookie(const std::string& Value, TDateTime Expires);
  // The cookie's value in the current request, or Default when absent or empty.
  std::string ReadCookie(const std::string& Default = "");
  // Asks the browser to drop the cookie (empty value, expired seven days ago).
  void DeleteCookie();

  // A rename carries CookieName along when it followed the old name (or, while designing,
  // when it was empty).
  void SetName(const std::string& NewName) override;
};

// First value of Name in Data ("name=value" pairs joined by "&", both URL-coded; names
// compared ignoring case and outer blanks), URL-decoded with its blanks; Default when absent.
std::string URLParseEncodedString(const std::string& Name, const std::string& Data,
                                  const std::string& Default);

}  // namespace Orvanta
