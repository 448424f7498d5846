// The registration example end to end: lighttpd on 127.0.0.1 runs it as a CGI program, and
// headless Chromium (driven by playwright-core, see registration.mjs) fills the form,
// chooses in both lists and submits. The page that comes back must show the same values and
// selections. The screenshot of that page is left in the build folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/ChildProcess.hpp"
#include "support/WebServer.hpp"

namespace {

using OrvantaTest::BuildFile;

TEST(RegistrationBrowser, ReturnedPageShowsWhatWasSentAndChosen) {
  const std::string Script = ORVANTA_BROWSER_SCRIPT;
  const std::string Driver = std::filesystem::path(Script).parent_path() / "node_modules";
  ASSERT_TRUE(std::filesystem::exists(Driver))
      << "playwright-core is missing: scripts/install-deps.sh installs it";

  OrvantaTest::Lighttpd Server;
  ASSERT_TRUE(Server.Running()) << OrvantaTest::ReadFileText(Server.ErrorLog());
  Server.Install(BuildFile("examples/register"), "register");
  // The program reads its template from its own folder.
  Server.Install(BuildFile("examples/register.htm"), "register.htm");

  OrvantaTest::TempFolder Profile;
  const std::string Screenshot = BuildFile("tests/registration_browser.png");
  std::filesystem::remove(Screenshot);
  const std::string Url = "http://127.0.0.1:" + std::to_string(Server.Port()) + "/cgi-bin/register";
  // Quotes, "&" and "<" must come back as typed; the lists use "value|text" items.
  const std::string Values =
      R"({"fullname":"Ada \"Countess\" Lovelace & co","email":"ada@example.org",)"
      R"("comment":"First line\nSecond <line>","country":"NL","languages":["de","it"]})";
  const char* const Path = std::getenv("PATH");
  const std::string SearchPath = Path != nullptr ? Path : "";
  const OrvantaTest::ChildResult Run = OrvantaTest::RunChild(
      ORVANTA_TEST_NODE, {Script, Url, Screenshot, Profile.Path(), Values},
      {{"PATH", SearchPath}, {"ORVANTA_CHROMIUM", ORVANTA_TEST_CHROMIUM}, {"HOME", Profile.Path()}},
      "", 120);
  ASSERT_EQ(Run.ExitCode, 0) << Run.Output << OrvantaTest::ReadFileText(Server.ErrorLog());

  // Before submitting, the country list shows its fixed selection and nothing else is
  // chosen. Afterwards every field holds what was typed (the text area's lines each end
  // with a line break) and both lists what was chosen.
  EXPECT_EQ(Run.Output,
            R"({"before":{"country":["FR"],"languages":[]},)"
            R"("fullname":"Ada \"Countess\" Lovelace & co","email":"ada@example.org",)"
            R"("comment":"First line\nSecond <line>\n","country":["NL"],"languages":["de","it"],)"
            R"("summary":"We will write to ada@example.org in NL; languages: de,it."})"
            "\n");

  // A PNG of a real page, not an empty picture.
  const std::string Png = OrvantaTest::ReadFileText(Screenshot);
  ASSERT_GT(Png.size(), 5000u);
  EXPECT_EQ(Png.substr(1, 3), "PNG");
}

}  // namespace
