/*
 * Tests parsing, matching, listing, updates, refusals and the file-safety rules against real files
 * in temporary folders. The fixture saves the process-wide CaseMode and restores it after each
 * test. Most tests are tables of cases run under SCOPED_TRACE, each case with a fresh TicketFile,
 * because one object reads its file only once. RecordingFs wraps the real file system and logs the
 * opens, chmods, syncs and renames an update makes, and the last test compares that log with the
 * required sequence.
 */
#include "clientlib/client/ticket_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "clientlib/client/settings_store.h"
#include "clientlib/support/case_mode.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/error_set.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using testing_support::FirstErrorIs;
using testing_support::FormatErrors;
using testing_support::HasNoErrors;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

// Two valid fingerprints, 20 upper-case hex pairs and 59 characters each, for cases where a key
// marker needs a value that passes IsKeyFingerprint.
const char kFingerprintA[] = "0A:1B:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:01";
const char kFingerprintB[] = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01";

// Renders entries as server|user|value lines, so a whole parse result can be compared in one
// EXPECT_EQ.
std::string Show(const std::vector<TicketEntry> &entries) {
    std::string out;
    for (const auto &e : entries)
        out += e.server.ToString() + "|" + e.user.ToString() + "|" + e.value.ToString() + "\n";
    return out;
}

// Reads the permission bits of the path itself through lstat, without following a link. A missing
// path gives 0.
uint32_t Mode(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The process-wide CaseMode, restored after each test.
class TicketFileTest : public ::testing::Test {
protected:
    // Restores the mode savedMode_ captured when the fixture was built, since cases call
    // SetCaseMode and later tests would otherwise inherit it.
    void TearDown() override { SetCaseMode(savedMode_); }
    // A ticket file in its own folder, written by the user (0600) with content.
    TextBuffer FileWith(const std::string &content) {
        std::string p = dir_.write("tickets", content);
        chmod(p.c_str(), 0600);
        return TextBuffer(TextSpan(p.c_str()));
    }
    // Reports which of the ticket file and its lock exist in the fixture's folder, so a test can
    // check that no lock was left behind or created; other names are not looked for.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const char *n : {"tickets", "tickets.lck"}) {
            if (access(dir_.file(n).c_str(), F_OK) == 0) names.push_back(n);
        }
        return names;
    }
    TempDir dir_;
    CaseMode savedMode_ = GetCaseMode();
};

// Each case pairs raw content with its expected Show rendering; parsing needs no file.
TEST_F(TicketFileTest, ParsesTheLineFormat) {
    struct Case {
        const char *name;
        std::string content;
        std::string entries;
    } cases[] = {
        {"one ticket", "perforce:1666=bob:ABC123\n", "perforce:1666|bob|ABC123\n"},
        {"a ticket line splits at the last ':'", "h:1=dom:bob:T\n", "h:1|dom:bob|T\n"},
        {"a trusted key splits at the first ':' after the marker",
         std::string("h:1=**++**:") + kFingerprintA + "\n",
         std::string("h:1|**++**|") + kFingerprintA + "\n"},
        {"a replacement key too", "h:1=++++++:AA:BB\n", "h:1|++++++|AA:BB\n"},
        {"the any-user marker too", "h:1=******:x:y\n", "h:1|******|x:y\n"},
        {"the server ends at the first '='", "a=b=c:d\n", "a|b=c|d\n"},
        {"CR LF lines", "a:1=u:v\r\nb:2=w:x\r\n", "a:1|u|v\nb:2|w|x\n"},
        {"a last line without its line end", "a:1=u:v\nb:2=w:x", "a:1|u|v\nb:2|w|x\n"},
        {"lines without '=' or without ':' after it are skipped", "junk\nh:1=nocolon\n\nh:2=u:v\n=:\n",
         "h:2|u|v\n||\n"},
        {"an empty value", "h:1=u:\n", "h:1|u|\n"},
        {"a NUL stays in its field", std::string("h:1=u\0x:v\n", 11), std::string("h:1|u\0x|v\n", 10)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Exact-size copy followed by garbage: the parser must stop at the span's end.
        std::string bytes = c.content + "GARBAGE=x:y";
        std::vector<TicketEntry> entries;
        // The span is exactly the case content's size, so an entry from the appended GARBAGE text
        // would show the parser had read past the span.
        ParseTicketLines(TextSpan(bytes.data(), c.content.size()), entries);
        EXPECT_EQ(Show(entries), c.entries);
    }
}

// One file serves all the cases, with the two h:2 lines checking that the first duplicate wins and
// the bare 1777 line checking that a stored port means localhost.
TEST_F(TicketFileTest, LookupMatchesServersAndUsers) {
    TextBuffer path = FileWith(
        "localhost:1666=bob:T1\n"
        "Perforce.Example.COM:1666=alice:T2\n"
        "h:1=******:T3\n"
        "h:2=bob:first\n"
        "h:2=bob:second\n"
        "1777=carol:T4\n"
        "h:3=dom:bob:T5\n");
    struct Case {
        const char *name;
        const char *server, *user;
        // A null expected value means the lookup must return null.
        const char *expected;  // null: none
        CaseMode mode;
    } cases[] = {
        {"bare port means localhost", "1666", "bob", "T1", CaseInsensitive},
        {"host letter case does not matter", "perforce.example.com:1666", "alice", "T2", CaseInsensitive},
        {"users compare under the case mode", "localhost:1666", "BOB", "T1", CaseInsensitive},
        {"...and not when it is case-sensitive", "localhost:1666", "BOB", nullptr, CaseSensitive},
        {"an any-user entry matches every user", "h:1", "zed", "T3", CaseSensitive},
        {"the first of two duplicates", "h:2", "bob", "first", CaseInsensitive},
        {"a stored bare port is localhost too", "localhost:1777", "carol", "T4", CaseInsensitive},
        {"a user with ':'", "h:3", "dom:bob", "T5", CaseInsensitive},
        {"another port", "h:1666", "bob", nullptr, CaseInsensitive},
        {"another user", "localhost:1666", "bobby", nullptr, CaseInsensitive},
        {"the host is compared whole", "host:1666", "bob", nullptr, CaseInsensitive},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case, because matching uses whatever mode is current when Lookup runs.
        SetCaseMode(c.mode);
        // Each case gets a new object, since a second Lookup on one object always returns null.
        TicketFile file(path);
        const char *found = file.Lookup(c.server, c.user);
        if (c.expected) {
            ASSERT_NE(found, nullptr);
            EXPECT_STREQ(found, c.expected);
        } else {
            // Streams found so that a wrong match prints its value.
            EXPECT_EQ(found, nullptr) << found;
        }
    }
}

// After the first Lookup, a second Lookup and a List on the same object find nothing, although the
// entry is still in the file.
TEST_F(TicketFileTest, AnObjectReadsItsFileOnce) {
    TextBuffer path = FileWith("h:1=bob:T\n");
    TicketFile file(path);
    const char *found = file.Lookup("h:1", "bob");
    EXPECT_STREQ(found, "T");
    EXPECT_EQ(file.Lookup("h:1", "bob"), nullptr);
    TextBuffer listed;
    file.List("bob", listed);
    EXPECT_EQ(listed.ToString(), "");

    // An update on the same object reads the file afresh under its lock, and the value
    // handed out before stays valid (ASan would see it freed).
    ErrorSet errors;
    // Update does not depend on used_: it reads the file itself under the lock, keeps h:1 and
    // appends h:2.
    file.Update("h:2", "bob", "U", false, errors);
    EXPECT_THAT(errors, HasNoErrors());
    EXPECT_EQ(ReadWholeFile(path.ToString()), "h:1=bob:T\nh:2=bob:U\n");
    // found still points into the object's entries_, which Update never touches.
    EXPECT_STREQ(found, "T");
}

// Only entries whose user is exactly "**++**" are listed: the "++++++" line for d:4 and bob's line
// are skipped, and the output follows the existing "before" text.
TEST_F(TicketFileTest, ListsTheEntriesOfOneUserExactly) {
    TextBuffer path =
        FileWith(std::string("a:1=**++**:") + kFingerprintA + "\nb:2=bob:T\nc:3=**++**:" + kFingerprintB +
                 "\nd:4=++++++:" + kFingerprintB + "\n");
    TextBuffer out("before\n");
    TicketFile(path).List(kTrustedKeyUser, out);
    EXPECT_EQ(out.ToString(), std::string("before\na:1 ") + kFingerprintA + "\nc:3 " + kFingerprintB + "\n");
    TextBuffer none;
    TicketFile(path).List("BOB", none);  // byte for byte, not under the case mode
    EXPECT_EQ(none.ToString(), "");
}

// Each case gets its own temporary folder; before is null when no file exists yet, and value is
// null in the two removal cases.
TEST_F(TicketFileTest, UpdateAddsReplacesAndRemoves) {
    struct Case {
        const char *name;
        const char *before;
        const char *server, *user, *value;
        bool remove;
        const char *after;
    } cases[] = {
        {"adds to a missing file", nullptr, "1666", "bob", "T", false, "localhost:1666=bob:T\n"},
        {"appends a new entry at the end", "a:1=x:X\n", "b:2", "bob", "T", false, "a:1=x:X\nb:2=bob:T\n"},
        {"replaces only the first duplicate", "h:2=bob:first\nh:2=bob:second\n", "H:2", "bob", "new", false,
         "h:2=bob:new\nh:2=bob:second\n"},
        {"removes only the first duplicate", "h:2=bob:first\nh:2=bob:second\n", "h:2", "BOB", nullptr, true,
         "h:2=bob:second\n"},
        {"an any-user entry becomes the named user's", "h:1=******:old\n", "h:1", "bob", "new", false,
         "h:1=bob:new\n"},
        {"CR LF is read and LF written", "a:1=u:v\r\nh:1=bob:old\r\n", "h:1", "bob", "new", false,
         "a:1=u:v\nh:1=bob:new\n"},
        {"removing what is not there changes nothing", "a:1=u:v\r\n", "h:1", "bob", nullptr, true,
         "a:1=u:v\r\n"},
        {"a trusted key", nullptr, "h:1", kTrustedKeyUser, kFingerprintA, false,
         "h:1=**++**:0A:1B:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:01\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string p = dir.file("tickets");
        if (c.before) {
            dir.write("tickets", c.before);
            chmod(p.c_str(), 0600);
        }
        TextBuffer path{TextSpan(p.c_str())};
        ErrorSet errors;
        TicketFile(path).Update(c.server, c.user, c.value, c.remove, errors);
        EXPECT_THAT(errors, HasNoErrors());
        EXPECT_EQ(ReadWholeFile(p), c.after);
        if (c.before && std::string(c.before) == c.after) continue;  // not rewritten
        // A rewritten file ends up 0400 with no lock file left.
        EXPECT_EQ(Mode(p), 0400u);
        EXPECT_EQ(access((p + ".lck").c_str(), F_OK), -1);
    }
}

// Every case starts from the same one-line file. A refusal must leave it byte for byte, create no
// lock, and keep the value out of the message, which is why the offending values contain SECRET.
TEST_F(TicketFileTest, RefusesEntriesThatWouldBreakTheFormat) {
    std::string fp = kFingerprintA;
    struct Case {
        const char *name;
        std::string server, user, value;
        bool remove;
    } cases[] = {
        {"LF in the server", "h:1\nevil:2", "bob", "T", false},
        {"CR in the user", "h:1", "bob\r", "T", false},
        {"LF in the value", "h:1", "bob", "SECRET\nx:1=y:z", false},
        {"LF in the user of a removal", "h:1", "bo\nb", "", true},
        {"'=' in the server", "h=1", "bob", "T", false},
        {"':' in a ticket", "h:1", "bob", "SECRET:PART", false},
        {"a trusted key that is not a fingerprint", "h:1", kTrustedKeyUser, "SECRETKEY", false},
        {"lower-case hex", "h:1", kTrustedKeyUser,
         "0a:1b:ff:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:01", false},
        {"19 pairs", "h:1", kReplacementKeyUser, fp.substr(0, 56), false},
        {"a user that starts with a marker and holds ':'", "h:1", "******x:y", "T", false},
    };
    const std::string before = "a:1=u:v\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TextBuffer path = FileWith(before);
        ErrorSet errors;
        TicketFile(path).Update(c.server.c_str(), c.user.c_str(), c.value.c_str(), c.remove, errors);
        EXPECT_THAT(errors, FirstErrorIs(MsgClient::TicketEntryRefused));
        EXPECT_EQ(ReadWholeFile(path.ToString()), before);
        EXPECT_EQ(Names(), std::vector<std::string>{"tickets"});
        std::string text = FormatErrors(errors);
        // No formatted message may contain any part of a value that holds SECRET.
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    }
    // The fingerprint check does not apply to removals, as the key check's own removal of
    // the replacement entry passes "++++++" as its value.
    TextBuffer path = FileWith(std::string("h:1=++++++:") + kFingerprintA + "\n");
    ErrorSet errors;
    TicketFile(path).Update("h:1", kReplacementKeyUser, kReplacementKeyUser, true, errors);
    EXPECT_THAT(errors, HasNoErrors());
    EXPECT_EQ(ReadWholeFile(path.ToString()), "");
}

// Each case turns the file into one the user does not fully control. Lookup with and without an
// ErrorSet, and then Update, must all leave it alone.
TEST_F(TicketFileTest, AFileOthersControlIsNotUsed) {
    struct Case {
        const char *name;
        uint32_t mode;
        bool otherOwner;
    } cases[] = {
        {"writable by others", 0602, false},
        {"writable by the group", 0620, false},
        {"owned by another user", 0600, true},
    };
    const std::string content = "h:1=bob:SECRET\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TextBuffer path = FileWith(content);
        ASSERT_EQ(chmod(path.Data(), c.mode), 0);
        if (c.otherOwner) {
            if (geteuid() != 0) continue;  // only the administrator can give a file away
            // Hands the file to another uid so that the owner check fails while the mode stays
            // 0600.
            ASSERT_EQ(chown(path.Data(), 65534, 65534), 0);
        }
        ErrorSet errors;
        EXPECT_EQ(TicketFile(path).Lookup("h:1", "bob", errors), nullptr);
        EXPECT_THAT(errors, FirstErrorIs(MsgClient::TicketFileNotSecure));
        // The whole message names the path and the rule and holds no part of the ticket.
        EXPECT_EQ(FormatErrors(errors), path.ToString() +
                                            " is not used: it must be a regular file that belongs to you and "
                                            "that no one else can write.");
        // The form without an ErrorSet also returns nothing.
        EXPECT_EQ(TicketFile(path).Lookup("h:1", "bob"), nullptr);

        ErrorSet updating;
        TicketFile(path).Update("h:1", "bob", "NEW", false, updating);
        EXPECT_THAT(updating, FirstErrorIs(MsgClient::TicketFileNotSecure));
        // The refusal comes while loading under the lock, so neither the content nor the mode
        // changes, and Names shows that no lock file remains.
        EXPECT_EQ(ReadWholeFile(path.ToString()), content);
        EXPECT_EQ(Mode(path.ToString()), c.mode);
        EXPECT_EQ(Names(), std::vector<std::string>{"tickets"});
        // Removed so that the next case's FileWith starts from a new file with the default owner.
        unlink(path.Data());
    }
}

// Were the FIFO opened before its type was checked, the open would wait for a writer and this test
// would hang. The status check runs first, so the FIFO is refused at once.
TEST_F(TicketFileTest, AFifoInThePlaceOfTheFileIsRefusedWithoutWaiting) {
    std::string p = dir_.file("tickets");
    ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
    TextBuffer path{TextSpan(p.c_str())};
    ErrorSet errors;
    EXPECT_EQ(TicketFile(path).Lookup("h:1", "bob", errors), nullptr);
    EXPECT_THAT(errors, FirstErrorIs(MsgClient::TicketFileNotSecure));
}

// With either path, every operation silently does nothing: no errors, no listing, and no file or
// lock in the fixture's folder.
TEST_F(TicketFileTest, EmptyPathOrDirectoryFindsAndWritesNothing) {
    TextBuffer empty;
    TextBuffer folder{TextSpan(dir_.path().c_str())};
    for (TextBuffer *path : {&empty, &folder}) {
        SCOPED_TRACE(path->ToString());
        ErrorSet errors;
        EXPECT_EQ(TicketFile(*path).Lookup("h:1", "bob", errors), nullptr);
        TicketFile(*path).Update("h:1", "bob", "T", false, errors);
        TextBuffer listed;
        TicketFile(*path).List("bob", listed, errors);
        EXPECT_TRUE(errors.IsEmpty()) << FormatErrors(errors);
        EXPECT_EQ(listed.Length(), 0u);
    }
    EXPECT_TRUE(Names().empty());
}

// The link sits in the fixture's folder and points into another temporary folder, so a rename over
// the link would replace the link with a regular file.
TEST_F(TicketFileTest, ASymbolicLinkKeepsItsLink) {
    TempDir elsewhere;
    std::string target = elsewhere.write("real", "h:1=bob:old\n");
    chmod(target.c_str(), 0600);
    std::string link = dir_.file("tickets");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    TextBuffer path{TextSpan(link.c_str())};
    ErrorSet errors;
    TicketFile(path).Update("h:1", "bob", "new", false, errors);
    EXPECT_THAT(errors, HasNoErrors());
    char buffer[4096] = {};
    // readlink does not add a NUL, hence the zeroed buffer and the size minus one.
    ASSERT_GT(readlink(link.c_str(), buffer, sizeof buffer - 1), 0);
    EXPECT_EQ(std::string(buffer), target);
    EXPECT_EQ(ReadWholeFile(target), "h:1=bob:new\n");
    // The link's target gets the rewritten content and the 0400 mode, and a fresh object reads the
    // new value back through the link.
    EXPECT_EQ(Mode(target), 0400u);
    EXPECT_STREQ(TicketFile(path).Lookup("h:1", "bob"), "new");
}

// The cases set the three environment variables before each SettingsStore is built, and the
// originals are restored at the end.
TEST_F(TicketFileTest, TheFilesLiveInTheHomeDirectoryUnlessNamed) {
    struct Case {
        const char *name;
        const char *home, *tickets, *trust;
        const char *ticketPath, *trustPath;
    } cases[] = {
        {"dot-files in the home directory", "/home/u", nullptr, nullptr, "/home/u/.vztickets",
         "/home/u/.vztrust"},
        {"one trailing separator is dropped", "/home/u/", nullptr, nullptr, "/home/u/.vztickets",
         "/home/u/.vztrust"},
        {"the root as home", "/", nullptr, nullptr, "/.vztickets", "/.vztrust"},
        {"named by the settings", "/home/u", "/srv/t", "/srv/r", "/srv/t", "/srv/r"},
    };
    // Records whether each variable was set as well as its value, so one that was unset is unset
    // again rather than set to empty.
    std::map<std::string, std::pair<bool, std::string>> saved;
    for (const char *n : {"HOME", "VZTICKETS", "VZTRUST"}) {
        const char *v = getenv(n);
        saved[n] = {v != nullptr, v ? v : ""};
    }
    auto put = [](const char *name, const char *value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        put("HOME", c.home);
        put("VZTICKETS", c.tickets);
        put("VZTRUST", c.trust);
        // A new store for each case, built after the variables are set.
        SettingsStore store;
        TextBuffer path;
        TicketFilePath(store, path);
        EXPECT_EQ(path.ToString(), c.ticketPath);
        TrustFilePath(store, path);
        EXPECT_EQ(path.ToString(), c.trustPath);
    }
    // Puts back each variable as it was found: set to its old value, or unset.
    for (const auto &[name, value] : saved) put(name.c_str(), value.first ? value.second.c_str() : nullptr);
}

// Records the calls that decide how private the file is at every moment.
class RecordingFs : public platform::FileSystemWrapper {
public:
    // Passes every call through to the real file system; only the overridden calls are logged.
    RecordingFs() : FileSystemWrapper(platform::SystemFileSystem()) {}
    bool Open(const std::string &p, uint32_t f, uint32_t m, int *fd, platform::SysError *e) override {
        bool ok = FileSystemWrapper::Open(p, f, m, fd, e);
        // Remembers which path each descriptor opened so that Sync can name it; a reused
        // descriptor number simply replaces the entry.
        if (ok) paths_[*fd] = p;
        // The kind comes from the flags, and only a create logs its octal mode, as in "create
        // exclusive nofollow TEMP 600".
        std::string kind = (f & platform::OpenCreate) ? "create" : "open";
        if (f & platform::OpenExclusive) kind += " exclusive";
        if (f & platform::OpenNoFollow) kind += " nofollow";
        char mode[8];
        snprintf(mode, sizeof mode, "%o", m);
        log.push_back(kind + " " + Name(p) + ((f & platform::OpenCreate) ? std::string(" ") + mode : ""));
        return ok;
    }
    bool Sync(int fd, platform::SysError *e) override {
        // Logged before delegating, so a sync is recorded even when it fails.
        log.push_back("sync " + Name(paths_[fd]));
        return FileSystemWrapper::Sync(fd, e);
    }
    bool SetPermissions(const std::string &p, uint32_t m, platform::SysError *e) override {
        char mode[8];
        snprintf(mode, sizeof mode, "%o", m);
        log.push_back("chmod " + Name(p) + " " + mode);
        return FileSystemWrapper::SetPermissions(p, m, e);
    }
    bool Rename(const std::string &f, const std::string &t, platform::SysError *e) override {
        log.push_back("rename " + Name(f) + " " + Name(t));
        return FileSystemWrapper::Rename(f, t, e);
    }
    std::string dir;
    std::vector<std::string> log;

private:
    // "DIR", "tickets", "tickets.lck" or "TEMP" for the temporary file.
    std::string Name(const std::string &p) {
        if (p == dir) return "DIR";
        std::string base = p.substr(p.rfind('/') + 1);
        // Any base name that starts with "tickets" is kept, so the lock shows as tickets.lck; the
        // temporary's name does not start that way and shows as TEMP.
        return base.rfind("tickets", 0) == 0 ? base : "TEMP";
    }
    std::map<int, std::string> paths_;
};

// The log must match exactly, so any extra, missing or reordered call fails. The lock comes before
// the read, and the temporary is created 0600 and synced before its chmod and rename. The
// directory is synced last.
TEST_F(TicketFileTest, RewritesPrivatelyAndDurably) {
    TextBuffer path = FileWith("h:1=bob:old\n");
    RecordingFs fs;
    // Lets Name recognise the folder's own path and log it as DIR.
    fs.dir = dir_.path();
    ErrorSet errors;
    TicketFile(path, fs).Update("h:1", "bob", "new", false, errors);
    ASSERT_THAT(errors, HasNoErrors());
    std::vector<std::string> expected = {
        "create exclusive nofollow tickets.lck 600",  // the lock, never through a link
        "chmod tickets.lck 600",
        "open tickets",                        // the entries, read under the lock
        "create exclusive nofollow TEMP 600",  // private from its first moment
        "sync TEMP",                           // on the disk before it replaces the file
        "chmod TEMP 400",
        "rename TEMP tickets",
        "chmod tickets 400",
        "open DIR",  // and the rename on the disk too
        "sync DIR",
    };
    EXPECT_EQ(fs.log, expected);
    EXPECT_EQ(ReadWholeFile(path.ToString()), "h:1=bob:new\n");
}

}  // namespace
}  // namespace clientlib
