// TicketFile: the ticket file (login tickets, one per server and user) and the trust file
// (the fingerprints of the TLS server keys the user trusts) share one format and this one
// class. Each line is
//
//   server=user:value
//
// The server ends at the first '='. When the rest begins with one of the three markers
// below, the user ends at the first ':' (a fingerprint keeps its colons); otherwise at the
// last ':' (a user name may hold ':', a ticket may not). Lines end with LF or CR LF (any
// CRs before the LF are not part of the line); a line without '=' or without ':' after it
// is skipped. An address without ':' stands for "localhost:" + the address.
//
// The files hold secrets: a ticket is a bearer credential, and the trust file decides which
// server gets a user's password. So:
// - a file that another user owns, or that group or others can write, is not used: it
//   yields no entries, Update refuses to rewrite it, and the ErrorSet forms say why (the
//   owner is FileStatus::owner compared with platform::CurrentUserId, so a back-end must
//   give the two in the same terms);
// - the file is rewritten under a lock (file + ".lck", created exclusively, 0600), through
//   a private temporary file beside it (0600 from creation, synced, made 0400, renamed over
//   the file, the directory synced), so readers see the old or the new file whole and a
//   failed update leaves the old file and no temporary behind. A symbolic link keeps its
//   link: the file it finally names is replaced;
// - an entry that would break the format (a line break or NUL anywhere, '=' in the server,
//   ':' in a ticket, a trust value that is not a fingerprint) is refused;
// - no value (ticket or fingerprint) ever goes into a message.
//
// Lifetime: Lookup and List read the file on the object's first operation only; a second
// Lookup or List on the same object finds nothing (make a fresh object per operation).
// Update always reads the file afresh under its lock, since only that view can be written
// back without losing another writer's entry.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "clientlib/platform/file_system.h"
#include "clientlib/support/text_buffer.h"

namespace clientlib {

class ErrorSet;
class SettingsStore;

// Where the files are: the setting VZTICKETS (VZTRUST), else the dot-file ".vztickets"
// (".vztrust") in the user's home directory, joined with '/'. out is empty when neither
// can be found; a TicketFile on an empty path finds nothing and writes nothing.
void TicketFilePath(SettingsStore &store, TextBuffer &out);
void TrustFilePath(SettingsStore &store, TextBuffer &out);

// The three six-character user markers.
extern const char kTrustedKeyUser[];      // "**++**": the trusted fingerprint of the server
extern const char kReplacementKeyUser[];  // "++++++": the announced replacement fingerprint
extern const char kAnyUser[];             // "******": matches every user

struct TicketEntry {
    TextBuffer server;
    TextBuffer user;
    TextBuffer value;
    bool removed = false;
};

// Appends the entries of a file's content, in file order.
void ParseTicketLines(const TextSpan &content, std::vector<TicketEntry> &entries);

// The lines of every entry that is not removed: server=user:value and LF each.
void FormatTicketLines(const std::vector<TicketEntry> &entries, TextBuffer &out);

// The address as entries are stored and compared: server when it holds ':', else
// "localhost:" + server.
void TicketServerKey(const TextSpan &server, TextBuffer &key);

// True when the entry is for (server, user): the servers' keys are equal with ASCII letters
// compared without regard to case, and the users are equal under the process's CaseMode
// or either one is "******".
bool TicketEntryMatches(const TicketEntry &entry, const TextSpan &server, const TextSpan &user);

// The change Update makes to the entries: remove marks the first match removed; otherwise
// the first match takes user and value (so a "******" entry becomes this user's), or a new
// entry (key, user, value) is appended. False when remove found nothing.
bool ApplyTicketUpdate(std::vector<TicketEntry> &entries, const TextSpan &server, const TextSpan &user,
                       const TextSpan &value, bool remove);

// Checks that an entry can be stored without changing the meaning of the file; when it
// cannot, raises the refusal (naming the reason, never the value) and returns false. The
// value is not checked for a removal.
bool CheckTicketEntry(const TextSpan &path, const TextSpan &server, const TextSpan &user,
                      const TextSpan &value, bool remove, ErrorSet &errors);

// True for the fingerprint form: 20 pairs of upper-case hexadecimal digits joined by ':'.
bool IsKeyFingerprint(const TextSpan &text);

class TicketFile {
public:
    // path belongs to the caller and must outlive the object. An empty path, or one that
    // names a directory, finds nothing and writes nothing.
    explicit TicketFile(const TextBuffer &path, platform::FileSystem &fs = platform::SystemFileSystem());
    ~TicketFile();
    TicketFile(const TicketFile &) = delete;
    TicketFile &operator=(const TicketFile &) = delete;

    // The value of the first entry for (server, user), or none. The pointer lives as long
    // as the object. The ErrorSet form reports why the file could not be read or was not
    // used; the other drops that.
    const char *Lookup(const char *server, const char *user);
    const char *Lookup(const char *server, const char *user, ErrorSet &errors);

    // Replaces or adds (remove false) or removes (remove true) the entry for (server, user)
    // and rewrites the file. Removing an entry that is not there leaves the file as it is.
    void Update(const char *server, const char *user, const char *value, bool remove, ErrorSet &errors);

    // Appends "server value\n" for every entry whose user is exactly user.
    void List(const char *user, TextBuffer &out);
    void List(const char *user, TextBuffer &out, ErrorSet &errors);

private:
    // Reads the file at path into entries. A missing file gives no entries and no error.
    void Load(const std::string &path, std::vector<TicketEntry> &entries, ErrorSet &errors);
    // Loads entries_ on the object's first operation; false for every later one.
    bool LoadOnce(ErrorSet &errors);
    // Writes entries over the file at target (a real file's path, not a link).
    void Write(const std::string &target, const std::vector<TicketEntry> &entries, ErrorSet &errors);
    bool PathUsable();

    const TextBuffer &path_;
    platform::FileSystem &fs_;
    std::vector<TicketEntry> entries_;  // for Lookup and List; Update reads its own
    bool used_ = false;
};

}  // namespace clientlib
