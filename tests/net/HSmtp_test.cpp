#include "net/HSmtp.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "framework/SysUtils.hpp"
#include "platform/Sockets.hpp"
#include "support/ChildProcess.hpp"
#include "support/NetPeers.hpp"
#include "support/WebServer.hpp"

using namespace Orvanta;

namespace {

// The scripted server's transcript begins with "HELO " and this host name, so expected dialogues
// are built from it, not from a literal.
std::string LocalName() {
  std::string Name;
  Platform::LocalHostName(Name, 256);
  return Name;
}

// A mail component aimed at a server on 127.0.0.1.
struct Mailer {
  TSmtpSendMail Mail{nullptr};
  explicit Mailer(int Port) {
    Mail.RemoteHost = "127.0.0.1";
    // RemotePort is a string, so the port number is converted.
    Mail.RemotePort = std::to_string(Port);
  }
};

TEST(SmtpText, ReplyFraming) {
  // Each pair holds received text and the length of the complete reply at its start, or 0 while it
  // is incomplete. For example, "250-first\r\n" (11) plus "250 second\r\n" (12) gives 23, and
  // "220-a\n" plus "220 b\n" gives 12.
  const std::pair<const char*, size_t> Cases[] = {
      {"250 ok\r\n", 8},
      {"250-first\r\n250 second\r\n", 23},
      {"250-first\r\n", 0},        // more lines to come
      {"250-first\r\n25", 0},      // the last line is split over two receives
      {"250\r\n", 5},              // a code alone
      {"250 ok\r\n354 extra", 8},  // what follows belongs to the next reply
      {"220-a\n220 b\n", 12},      // LF alone ends lines too
      {"hello\r\nworld\r\n", 0},   // no code: never complete
  };
  for (const auto& [Text, Length] : Cases) EXPECT_EQ(SmtpReplyLength(Text), Length) << Text;
  EXPECT_EQ(SmtpReplyCode("250-first\r\n250 second\r\n"), 250);
  // A non-digit among the first three characters, or fewer than three characters, gives -1.
  EXPECT_EQ(SmtpReplyCode("2x0 what"), -1);
  EXPECT_EQ(SmtpReplyCode("25"), -1);
}

TEST(SmtpText, AddressLists) {
  struct Case {
    const char* List;
    const char* Addresses;
    const char* WithNames;
  };
  // Without names only the bracketed addresses remain, joined by commas without spaces. Commas and
  // semicolons both separate entries, and empty entries are dropped. Each CR and LF in a name
  // becomes a space, so "Evil\r\nBcc:" stays on one line as "Evil  Bcc:".
  const Case Cases[] = {
      {"Ann Example <ann@example.org>, bob@example.org", "<ann@example.org>,<bob@example.org>",
       "Ann Example <ann@example.org>,<bob@example.org>"},
      {"a@x.org; b@x.org", "<a@x.org>,<b@x.org>", "<a@x.org>,<b@x.org>"},
      {"<only@x.org>", "<only@x.org>", "<only@x.org>"},
      {"a@x.org,, ,b@x.org", "<a@x.org>,<b@x.org>", "<a@x.org>,<b@x.org>"},
      {"Evil\r\nBcc: e@x.org <v@x.org>", "<v@x.org>", "Evil  Bcc: e@x.org <v@x.org>"},
      {"", "", ""},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(FormatAddressList(C.List, false), C.Addresses) << C.List;
    EXPECT_EQ(FormatAddressList(C.List, true), C.WithNames) << C.List;
  }
}

TEST(SmtpText, Base64AndDataTransparency) {
  // With a line length, every line gets a trailing CRLF, the last included; without one, no breaks
  // are added.
  EXPECT_EQ(Base64Encode("abcd", 60), "YWJjZA==\r\n");
  EXPECT_EQ(Base64Encode("ab"), "YWI=");
  EXPECT_EQ(Base64Encode(""), "");
  // 46 bytes make 16 groups of 4 = 64 characters. That gives a 60-character line and a 4-character
  // line, each ending in CRLF: 68 in all.
  std::string Lines = Base64Encode(std::string(46, 'z'), 60);
  EXPECT_EQ(Lines.find("\r\n"), 60u);
  EXPECT_EQ(Lines.size(), 60u + 2 + 4 + 2);

  // The encoder keeps state across calls. It doubles a leading dot and turns bare LF or CR into
  // CRLF. A trailing CR is held back until the next piece shows whether an LF follows. Finish
  // sends the held CR as CRLF.
  TSmtpDataEncoder Data;
  EXPECT_EQ(Data.Encode(".hidden\r\n.\r\n..two\r\nmid.dot\r\n"),
            "..hidden\r\n..\r\n...two\r\nmid.dot\r\n");
  EXPECT_EQ(Data.Encode("bare\nlf\rcr\r"), "bare\r\nlf\r\ncr");
  EXPECT_EQ(Data.Encode("\n.next"), "\r\n..next");  // the CR of the last piece and this LF
  EXPECT_EQ(Data.Encode("x\r"), "x");
  EXPECT_EQ(Data.Finish(), "\r\n");
}

// One sink is started for the whole suite. SetUp fails each test with the sink's diagnostics if it
// is not running.
class SmtpToAiosmtpd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Sink = new OrvantaTest::SmtpSink; }
  static void TearDownTestSuite() {
    delete Sink;
    Sink = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(Sink->Running()) << Sink->Diagnostics(); }
  // The next message the sink receives.
  std::string NextMessage() {
    // Taken counts the messages read across the suite. The sink is asked for that many, and the
    // test's own message is the last one; an empty string means it never arrived.
    auto All = Sink->Messages(++Taken);
    return All.size() >= Taken ? All[Taken - 1] : "";
  }
  static OrvantaTest::SmtpSink* Sink;
  static size_t Taken;
};
OrvantaTest::SmtpSink* SmtpToAiosmtpd::Sink = nullptr;
size_t SmtpToAiosmtpd::Taken = 0;

TEST_F(SmtpToAiosmtpd, NamesCopiesBlindCopiesPlaceHoldersAndDots) {
  Mailer M(Sink->Port());
  TSmtpSendMail& Mail = M.Mail;
  Mail.MailFrom = "Sender Name <sender@example.org>";
  Mail.MailTo = "Ann Example <ann@example.org>, bob@example.org";
  Mail.MailCC = "carol@example.org";
  Mail.MailBCC = "Dave <dave@example.org>";
  Mail.MailSubject = "Greetings";
  for (const char* Line : {"Hello %NAME%,", ".hidden", ".", "50 % off, 100 % sure", "..two",
                           "bare\nLF and bare\rCR", "end"})
    Mail.MailBody()->Add(Line);
  std::vector<std::string> Entries;
  // Each %NAME% in the body calls OnBodyEntry with the text between the percent signs, and Put
  // supplies the replacement. The percent signs in "50 % off, 100 % sure" produce no entry and
  // stay as text.
  Mail.OnBodyEntry = [&](const std::string& Name) {
    Entries.push_back(Name);
    Mail.Put("Ann");
  };
  ASSERT_TRUE(Mail.SendMail(30)) << Mail.GetErrorDescr();
  EXPECT_EQ(Mail.ReplyCode, 221);
  EXPECT_EQ(Mail.State, ssClosed);
  EXPECT_EQ(Entries, std::vector<std::string>{"NAME"});
  // The sink records the envelope first: MAIL FROM, one RCPT TO per address (the blind copy
  // included), then a blank line. Only the message follows, where the blind copy has no header.
  // Dot lines arrive as written, with the stuffing undone on receipt.
  EXPECT_EQ(NextMessage(),
            "MAIL FROM:<sender@example.org>\n"
            "RCPT TO:<ann@example.org>\nRCPT TO:<bob@example.org>\n"
            "RCPT TO:<carol@example.org>\nRCPT TO:<dave@example.org>\n\n"
            "From: Sender Name <sender@example.org>\r\n"
            "To: Ann Example <ann@example.org>,<bob@example.org>\r\n"
            "CC: <carol@example.org>\r\n"
            "Subject: Greetings \r\n"
            "Mime-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=iso-8859-1\r\n"
            "\r\n"
            "Hello Ann,\r\n.hidden\r\n.\r\n50 % off, 100 % sure\r\n..two\r\n"
            "bare\r\nLF and bare\r\nCR\r\nend\r\n\r\n");
}

TEST_F(SmtpToAiosmtpd, NoCopiesAndNoHeaderInjection) {
  Mailer M(Sink->Port());
  TSmtpSendMail& Mail = M.Mail;
  Mail.MailFrom = "me@example.org\r\nRCPT TO:<evil@example.org>";
  Mail.MailTo = "you@example.org";
  Mail.MailSubject = "Hi\r\nBcc: evil@example.org\r\n\r\n.\r\nMAIL FROM:<x@y>";
  Mail.MailBody()->Add("text\r\n.\r\nQUIT");
  ASSERT_TRUE(Mail.SendMail(30)) << Mail.GetErrorDescr();
  // The envelope sender expected here is the bracketed address found inside MailFrom. The CR and
  // LF in From and Subject arrive as spaces on a single header line, and the body's "." line
  // arrives as text instead of ending the message.
  EXPECT_EQ(NextMessage(),
            "MAIL FROM:<evil@example.org>\nRCPT TO:<you@example.org>\n\n"
            "From: me@example.org  RCPT TO: <evil@example.org>\r\n"
            "To: <you@example.org>\r\n"
            "Subject: Hi  Bcc: evil@example.org    .  MAIL FROM:<x@y> \r\n"
            "Mime-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=iso-8859-1\r\n"
            "\r\n"
            "text\r\n.\r\nQUIT\r\n\r\n");
}

TEST_F(SmtpToAiosmtpd, AttachmentsOfEverySizeDecodeBack) {
  OrvantaTest::TempFolder Files;
  std::vector<std::string> Names;
  // Sizes 0 to 4 cover the empty file and every Base64 padding case; 100000 bytes give many
  // encoded lines.
  for (size_t Size : {0, 1, 2, 3, 4, 100000}) {
    std::string Content;
    for (size_t I = 0; I < Size; ++I) Content += static_cast<char>((I * 7 + Size) & 0xFF);
    Names.push_back("file" + std::to_string(Size) + ".bin");
    Files.Write(Names.back(), Content);
  }
  Files.Write("real-name.dat", "shown under another name");
  Mailer M(Sink->Port());
  TSmtpSendMail& Mail = M.Mail;
  Mail.MailFrom = "me@example.org";
  Mail.MailTo = "you@example.org";
  Mail.MailSubject = "Files";
  Mail.MailBody()->Add("See the files.");
  for (const std::string& Name : Names) Mail.Attachments()->Add(Files.File(Name));
  // The "name <path>" form sends the file at path under the shown name.
  Mail.Attachments()->Add("renamed.txt <" + Files.File("real-name.dat") + ">");
  ASSERT_TRUE(Mail.SendMail(60)) << Mail.GetErrorDescr();
  std::string Received = NextMessage();
  ASSERT_FALSE(Received.empty());
  // Gives the checking script a file called renamed.txt to compare that part against.
  Files.Write("renamed.txt", "shown under another name");
  Files.Write("mail.eml", Received);
  auto Parts = OrvantaTest::RunChild(
      ORVANTA_TEST_PYTHON3,
      {ORVANTA_TEST_NET_PEERS "/mail_parts.py", Files.File("mail.eml"), Files.Path()}, {}, "");
  EXPECT_EQ(Parts.Output,
            "multipart/mixed\nfile0.bin 0 same\nfile1.bin 1 same\nfile2.bin 2 same\n"
            "file3.bin 3 same\nfile4.bin 4 same\nfile100000.bin 100000 same\n"
            "renamed.txt 24 same\n");
  // The 4-byte file is one line of 8 characters; the long one comes in 60-character lines.
  EXPECT_NE(Received.find("filename=\"file4.bin\"\r\n\r\nBAsSGQ==\r\n"), std::string::npos);
  // The first getline reads the filename line and the second the blank line after the part
  // headers, so the loop starts on the Base64 text.
  std::istringstream Lines(Received.substr(Received.find("filename=\"file100000.bin\"")));
  std::string Line;
  std::getline(Lines, Line);
  std::getline(Lines, Line);
  int Full = 0;
  while (std::getline(Lines, Line) && Line.size() == 61) ++Full;  // 60 and the CR
  // Each 60-character line holds 45 bytes. 100000 / 45 = 2222 full lines, and the last 10 bytes
  // make a shorter line.
  EXPECT_EQ(Full, 100000 / 45);
  // The template's content type moves into the first part; the header says multipart.
  const std::string Boundary = SmtpBoundary;
  EXPECT_NE(
      Received.find("\n\nFrom: <me@example.org>\r\nTo: <you@example.org>\r\n"
                    "Subject: Files \r\nMime-Version: 1.0\r\nMime-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=\"" +
                    Boundary + "\"\r\n\r\nThis is a multipart message in MIME format\r\n\r\n--" +
                    Boundary +
                    "\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\n"
                    "See the files.\r\n--" +
                    Boundary + "\r\n"),
      std::string::npos)
      << Received.substr(0, 600);
  // The final 10 characters are "\r\n--" and "--\r\n\r\n" around the boundary, which closes the
  // multipart body.
  EXPECT_EQ(Received.substr(Received.size() - Boundary.size() - 10),
            "\r\n--" + Boundary + "--\r\n\r\n");
}

TEST_F(SmtpToAiosmtpd, MissingAttachmentRaises) {
  Mailer M(Sink->Port());
  M.Mail.MailFrom = "me@example.org";
  M.Mail.MailTo = "you@example.org";
  M.Mail.Attachments()->Add("/nonexistent/orvanta-missing.bin");
  // A missing attachment surfaces as an exception from SendMail instead of a false result; Close
  // is still called afterwards.
  EXPECT_THROW(M.Mail.SendMail(30), EFOpenError);
  M.Mail.Close();
}

TEST(SmtpDialogue, MultiLineAndSplitRepliesKeepTheDialogueInStep) {
  // The "multiline" script answers with multi-line replies and with replies split across receives.
  // The transcript shows the client sent each command only after a whole reply, and ReplyText
  // keeps every line of the last one.
  OrvantaTest::ScriptedSmtp Server("multiline");
  ASSERT_TRUE(Server.Running()) << Server.Diagnostics();
  Mailer M(Server.Port());
  M.Mail.MailFrom = "a@example.org";
  M.Mail.MailTo = "b@example.org";
  M.Mail.MailSubject = "S";
  M.Mail.MailBody()->Add("body");
  ASSERT_TRUE(M.Mail.SendMail(30)) << M.Mail.GetErrorDescr();
  EXPECT_EQ(M.Mail.ReplyCode, 221);
  EXPECT_EQ(M.Mail.ReplyText, "221-closing\r\n221 bye\r\n");
  EXPECT_EQ(Server.Received(),
            "HELO " + LocalName() +
                "\r\nMAIL FROM:<a@example.org>\r\nRCPT TO:<b@example.org>\r\nDATA\r\n"
                "From: <a@example.org>\r\nTo: <b@example.org>\r\nSubject: S \r\n"
                "Mime-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n\r\n"
                "body\r\n\r\n.\r\nQUIT\r\n");
}

TEST(SmtpDialogue, RefusedRecipientKeepsTheWholeReply) {
  OrvantaTest::ScriptedSmtp Server("reject-rcpt");
  ASSERT_TRUE(Server.Running()) << Server.Diagnostics();
  Mailer M(Server.Port());
  M.Mail.MailFrom = "a@example.org";
  M.Mail.MailTo = "b@example.org";
  EXPECT_FALSE(M.Mail.SendMail(30));
  EXPECT_EQ(M.Mail.ReplyCode, 550);
  EXPECT_EQ(M.Mail.GetErrorDescr(), "550-no such user here\r\n550 mailbox unavailable\r\n");
  M.Mail.Close();
  EXPECT_EQ(Server.Received(),
            "HELO " + LocalName() + "\r\nMAIL FROM:<a@example.org>\r\nRCPT TO:<b@example.org>\r\n");
}

TEST(SmtpDialogue, SilentServerRefusedPortAndUnknownHost) {
  OrvantaTest::PythonHttpPeer Silent(16);  // accepts and waits for a request: never greets
  ASSERT_TRUE(Silent.Running()) << Silent.Diagnostics();
  Mailer M(Silent.Port());
  M.Mail.MailFrom = "a@example.org";
  M.Mail.MailTo = "b@example.org";
  // The peer accepts but never greets. With a one-second limit the send stops with the timeout
  // text and a ReplyCode of -1.
  EXPECT_FALSE(M.Mail.SendMail(1));
  EXPECT_EQ(M.Mail.ReplyText, "SendMessage timeout");
  EXPECT_EQ(M.Mail.ReplyCode, -1);
  EXPECT_EQ(M.Mail.GetErrorDescr(), "SendMessage timeout");

  // A free loopback port has no listener, so the connection is refused; 10061 is the code that
  // goes with "Connection refused".
  M.Mail.RemotePort = std::to_string(OrvantaTest::FreeLoopbackPort());
  EXPECT_FALSE(M.Mail.SendMail(30));
  EXPECT_EQ(M.Mail.GetLastError(), 10061);
  EXPECT_EQ(M.Mail.GetErrorDescr(), "Connection refused");

  // The .invalid domain is reserved and never resolves, so the lookup fails before any connection.
  M.Mail.RemoteHost = "mail.invalid";
  EXPECT_FALSE(M.Mail.SendMail(30));
  EXPECT_EQ(M.Mail.GetErrorDescr(), "Host not found");
}

}  // namespace
