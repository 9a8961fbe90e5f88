/*
 * Reads, matches and rewrites the line-based ticket and trust files. Free functions split content
 * into TicketEntry records, format them back, normalise server addresses and vet new entries, and
 * TicketFile adds file access on top of them. Lookup and List go through LoadOnce, which fills
 * entries_ on the object's first call only. Update takes a lock on the link-resolved target,
 * re-reads that file with Load into a private vector, changes it with ApplyTicketUpdate and hands
 * it to Write. Load accepts only a regular file owned by the current user with no group or other
 * write bit, and Write replaces the target through a synced temporary file, a rename and a
 * directory sync.
 */
#include "clientlib/client/ticket_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "clientlib/client/settings_store.h"
#include "clientlib/files/file_factory.h"
#include "clientlib/files/file_helpers.h"
#include "clientlib/platform/environment.h"
#include "clientlib/support/case_mode.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/system_errors.h"
#include "clientlib/support/text_ops.h"

namespace clientlib {

const char kTrustedKeyUser[] = "**++**";
const char kReplacementKeyUser[] = "++++++";
const char kAnyUser[] = "******";

namespace {

// All three markers above are exactly this long, and StartsWithMarker compares only this many
// leading bytes.
constexpr size_t kMarkerLength = 6;

// True when the first six bytes are any marker, whatever follows them. The parser uses this to
// split at the first ':', so "**++**:AA:BB" gives user "**++**" and value "AA:BB". A span shorter
// than six bytes never matches, which also keeps memcmp inside the span.
bool StartsWithMarker(const char *p, size_t n) {
    if (n < kMarkerLength) return false;
    for (const char *marker : {kTrustedKeyUser, kReplacementKeyUser, kAnyUser}) {
        if (std::memcmp(p, marker, kMarkerLength) == 0) return true;
    }
    return false;
}

// Compares the whole user with the marker byte for byte, so "**++**x" is not the marker even
// though StartsWithMarker accepts it.
bool IsMarker(const TextSpan &user, const char *marker) { return user.Equals(TextSpan(marker)); }

// These are the two markers whose value must be a fingerprint; the any-user marker holds an
// ordinary ticket.
bool IsKeyMarker(const TextSpan &user) {
    return IsMarker(user, kTrustedKeyUser) || IsMarker(user, kReplacementKeyUser);
}

// Lower-cases only 'A'..'Z' by adding 32, so bytes above 127 and the locale never affect a server
// comparison.
unsigned char FoldAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// Server keys are compared this way whatever the process's CaseMode: "Host:1" equals "host:1".
// Lengths must match first, so "host:1" never equals "host:1 ".
bool EqualNoCase(const TextSpan &a, const TextSpan &b) {
    if (a.Length() != b.Length()) return false;
    for (uint32_t i = 0; i < a.Length(); ++i) {
        if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Users are compared byte by byte through TextOps::EqualCharByMode, so whether "BOB" matches "bob"
// depends on the process-wide case mode at the time of the call.
bool EqualByMode(const TextSpan &a, const TextSpan &b) {
    if (a.Length() != b.Length()) return false;
    for (uint32_t i = 0; i < a.Length(); ++i) {
        if (!TextOps::EqualCharByMode(static_cast<unsigned char>(a[i]), static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Uses memchr over the span's length rather than a C-string search, so a NUL inside the span does
// not hide later bytes, and '\0' itself can be searched for.
bool Contains(const TextSpan &text, char c) { return std::memchr(text.Data(), c, text.Length()) != nullptr; }

// Any of these bytes would split one entry over two lines, or cut the value short when Lookup
// hands it out as a C string.
bool HasLineBreakOrNul(const TextSpan &text) {
    return Contains(text, '\n') || Contains(text, '\r') || Contains(text, '\0');
}

// Gives the directory for relative link targets and for the directory sync: "a/b/c" gives "a/b",
// "/c" gives "/", and "c" gives ".".
std::string ParentOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file a path finally names when it is a symbolic link (a chain of them followed), so
// that a rewrite replaces the target and keeps the link.
std::string FinalPath(platform::FileSystem &fs, const std::string &path) {
    // Each pass follows one link; the result is the first path that is not a link.
    std::string current = path;
    // Follows at most 32 links, so a loop or a longer chain returns the path reached so far
    // instead of spinning forever.
    for (int depth = 0; depth < 32; ++depth) {
        platform::FileStatus st;
        // A failed lstat ends the walk at current, so a dangling link still yields the path its
        // final target would have, for Update to create.
        if (!fs.LinkStatus(current, &st, nullptr) || st.type != platform::FileType::Symlink) return current;
        std::string target;
        if (!fs.ReadLink(current, &target, nullptr) || target.empty()) return current;
        // A relative target is taken from the link's own directory, not the working directory:
        // link "/d/t" with target "x/y" becomes "/d/x/y".
        current = target[0] == '/' ? target : ParentOf(current) + "/" + target;
    }
    return current;
}

// Fills out from the setting when the store returns one; otherwise it joins the home directory and
// the dot-file. When neither is available, out stays cleared.
void FilePath(SettingsStore &store, const char *setting, const char *dotFile, TextBuffer &out) {
    out.Clear();
    if (const char *named = store.Get(setting)) {
        out.Set(named);
        return;
    }
    if (store.HomeDirectory(out)) {
        // Adds '/' only when home does not already end in one, so "/" gives "/.vztickets" and
        // "/home/u/" gives "/home/u/.vztickets".
        if (out.Data()[out.Length() - 1] != '/') out.Append("/");
        out.Append(dotFile);
    }
    out.Terminate();
}

}  // namespace

void TicketFilePath(SettingsStore &store, TextBuffer &out) {
    FilePath(store, "VZTICKETS", ".vztickets", out);
}

void TrustFilePath(SettingsStore &store, TextBuffer &out) { FilePath(store, "VZTRUST", ".vztrust", out); }

// Walks the content line by line with memchr and never reads past content.Length(), so the span
// need not be NUL-terminated and a NUL inside a field is kept.
void ParseTicketLines(const TextSpan &content, std::vector<TicketEntry> &entries) {
    const char *p = content.Data();
    const char *end = p + content.Length();
    while (p < end) {
        const char *eol = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *next = eol ? eol + 1 : end;
        // lineEnd excludes the LF, and the loop below then drops every CR just before it, so
        // "a:1=u:v\r\r\n" gives value "v". A CR earlier in the line stays in its field.
        const char *lineEnd = eol ? eol : end;
        while (lineEnd > p && lineEnd[-1] == '\r') --lineEnd;
        // Only the first '=' ends the server, so "a=b=c:d" gives server "a" and leaves "b=c:d" for
        // the user and value.
        const char *eq = static_cast<const char *>(std::memchr(p, '=', static_cast<size_t>(lineEnd - p)));
        if (eq) {
            const char *rest = eq + 1;
            size_t restLength = static_cast<size_t>(lineEnd - rest);
            const char *colon = nullptr;
            // A user that starts with a marker is split at its first ':', so a fingerprint keeps
            // its colons. Any other user is split at the last ':', so user "dom:bob" survives and
            // the ticket holds no ':'.
            if (StartsWithMarker(rest, restLength)) {
                colon = static_cast<const char *>(std::memchr(rest, ':', restLength));
            } else {
                // Scans backwards from the line end; when no ':' follows the '=', colon stays null
                // and the line is dropped.
                for (const char *q = lineEnd; q > rest; --q) {
                    if (q[-1] == ':') {
                        colon = q - 1;
                        break;
                    }
                }
            }
            // A line without '=' or without a ':' after it yields nothing. "=:" still yields an
            // entry with three empty fields.
            if (colon) {
                TicketEntry entry;
                entry.server.Set(TextSpan(p, static_cast<size_t>(eq - p)));
                entry.user.Set(TextSpan(rest, static_cast<size_t>(colon - rest)));
                entry.value.Set(TextSpan(colon + 1, static_cast<size_t>(lineEnd - colon - 1)));
                entries.push_back(std::move(entry));
            }
        }
        p = next;
    }
}

// Writes entries in vector order, skips those ApplyTicketUpdate marked removed, and always ends
// lines with LF, so a CR LF file comes back with LF endings.
void FormatTicketLines(const std::vector<TicketEntry> &entries, TextBuffer &out) {
    for (const TicketEntry &e : entries) {
        if (e.removed) continue;
        out.Extend(e.server.Data(), e.server.Length());
        out.Extend('=');
        out.Extend(e.user.Data(), e.user.Length());
        out.Extend(':');
        out.Extend(e.value.Data(), e.value.Length());
        out.Extend('\n');
    }
    out.Terminate();
}

// A server without ':' is a bare port: "1666" becomes "localhost:1666", while "h:1" is kept as it
// is. Both the stored and the requested server pass through here before they are compared, and new
// entries are stored in this form.
void TicketServerKey(const TextSpan &server, TextBuffer &key) {
    key.Clear();
    if (!Contains(server, ':')) key.Append("localhost:");
    key.Append(server);
}

// The any-user marker on either side matches any user, so looking up "******" finds the first
// entry for that server whatever its user.
bool TicketEntryMatches(const TicketEntry &entry, const TextSpan &server, const TextSpan &user) {
    TextBuffer wanted, stored;
    TicketServerKey(server, wanted);
    TicketServerKey(entry.server, stored);
    if (!EqualNoCase(stored, wanted)) return false;
    return IsMarker(entry.user, kAnyUser) || IsMarker(user, kAnyUser) || EqualByMode(entry.user, user);
}

// Only the first live matching entry is touched, so later duplicates survive. A replacement also
// overwrites the stored user, which turns a "******" entry into this user's, but it keeps the
// stored server text as found.
bool ApplyTicketUpdate(std::vector<TicketEntry> &entries, const TextSpan &server, const TextSpan &user,
                       const TextSpan &value, bool remove) {
    for (TicketEntry &e : entries) {
        if (e.removed || !TicketEntryMatches(e, server, user)) continue;
        if (remove) {
            e.removed = true;
        } else {
            e.user.Set(user);
            e.value.Set(value);
        }
        return true;
    }
    // When nothing matched, a removal returns false so that Update skips the rewrite. An addition
    // appends an entry under the normalised key, so "1666" is stored as "localhost:1666".
    if (remove) return false;
    TicketEntry added;
    TicketServerKey(server, added.server);
    added.user.Set(user);
    added.value.Set(value);
    entries.push_back(std::move(added));
    return true;
}

// 59 is 20 pairs of two characters plus 19 separators. Every position with i % 3 == 2 must be ':'
// and every other position upper-case hex, so lower-case hex and a 19-pair string both fail.
bool IsKeyFingerprint(const TextSpan &text) {
    if (text.Length() != 59) return false;
    for (uint32_t i = 0; i < text.Length(); ++i) {
        char c = text[i];
        if (i % 3 == 2) {
            if (c != ':') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// The checks run in a fixed order and the first failure sets the reason, so only one reason is
// reported even when several apply.
bool CheckTicketEntry(const TextSpan &path, const TextSpan &server, const TextSpan &user,
                      const TextSpan &value, bool remove, ErrorSet &errors) {
    const char *reason = nullptr;
    // A removal writes no value, so in that case only the server and user are screened.
    if (HasLineBreakOrNul(server) || HasLineBreakOrNul(user) || (!remove && HasLineBreakOrNul(value))) {
        reason = "a server, user or value contains a line break or NUL";
    } else if (Contains(server, '=')) {
        reason = "a server contains '='";
    } else if (StartsWithMarker(user.Data(), user.Length()) && !IsMarker(user, kTrustedKeyUser) &&
               !IsMarker(user, kReplacementKeyUser) && !IsMarker(user, kAnyUser) && Contains(user, ':')) {
        // Such a line would be split at the first ':', inside the user name.
        reason = "a user that begins with a marker contains ':'";
    } else if (!remove && IsKeyMarker(user) && !IsKeyFingerprint(value)) {
        // A key-marker value is later split at the first ':' and compared as a fingerprint, so it
        // must have exactly the fingerprint form.
        reason = "a key fingerprint is not 20 upper-case hex pairs joined by ':'";
    } else if (!remove && !IsKeyMarker(user) && Contains(value, ':')) {
        // Any other user's line is split at its last ':', so a ':' in the ticket would move part
        // of it into the user name.
        reason = "a ticket contains ':'";
    }
    // The raised message carries the path and the reason, never the value.
    if (!reason) return true;
    errors.Raise(MsgClient::TicketEntryRefused).AddArg(path).AddArg(reason);
    return false;
}

TicketFile::TicketFile(const TextBuffer &path, platform::FileSystem &fs) : path_(path), fs_(fs) {}

TicketFile::~TicketFile() = default;

// A path counts as usable unless it is empty or an existing directory. A missing path, or a failed
// status call, still counts, so Load can treat a missing file as empty and Update can create it.
bool TicketFile::PathUsable() {
    if (path_.IsEmpty()) return false;
    platform::FileStatus st;
    return !(fs_.Status(path_.ToString(), &st, nullptr) && st.type == platform::FileType::Directory);
}

// Clears entries first, so every early return leaves none. A missing file returns quietly; any
// other status failure is raised.
void TicketFile::Load(const std::string &path, std::vector<TicketEntry> &entries, ErrorSet &errors) {
    entries.clear();
    platform::FileStatus st;
    platform::SysError err;
    if (!fs_.Status(path, &st, &err)) {
        if (platform::IsNotFound(err)) return;
        RaiseSystemError(errors, "stat", path.c_str(), err);
        return;
    }
    // A directory quietly yields nothing, in line with PathUsable.
    if (st.type == platform::FileType::Directory) return;
    int fd = -1;
    // Checked first so that a FIFO put in the file's place does not block the open.
    bool secure = st.type == platform::FileType::Regular;
    // A not-found error at open means the file vanished after the status call, and that is treated
    // like a missing file.
    if (secure && !fs_.Open(path, platform::OpenRead, 0, &fd, &err)) {
        if (platform::IsNotFound(err)) return;
        RaiseSystemError(errors, "open for read", path.c_str(), err);
        return;
    }
    // Decided on the open file, so that the file read is the file judged.
    if (secure && !fs_.DescriptorStatus(fd, &st, &err)) {
        fs_.Close(fd, nullptr);
        RaiseSystemError(errors, "stat", path.c_str(), err);
        return;
    }
    // A file passes only if it is regular, owned by CurrentUserId, and has no group or other write
    // bit (022): modes 0600 and 0400 pass, 0620 and 0602 fail. A non-regular file was never
    // opened, so its fd is still -1 and is not closed.
    secure = secure && st.type == platform::FileType::Regular && st.owner == platform::CurrentUserId() &&
             (st.permissions & 022) == 0;
    if (!secure) {
        if (fd >= 0) fs_.Close(fd, nullptr);
        errors.Raise(MsgClient::TicketFileNotSecure).AddArg(path.c_str());
        return;
    }
    // Reads in 16 KiB chunks until a read returns zero bytes. A read error closes the descriptor,
    // discards everything read so far and leaves entries empty.
    TextBuffer content;
    char buffer[16384];
    for (;;) {
        size_t got = 0;
        if (!fs_.Read(fd, buffer, sizeof buffer, &got, &err)) {
            fs_.Close(fd, nullptr);
            RaiseSystemError(errors, "read", path.c_str(), err);
            return;
        }
        if (got == 0) break;
        content.Extend(buffer, got);
    }
    fs_.Close(fd, nullptr);
    ParseTicketLines(content, entries);
}

// Sets used_ before loading, so a refused or failed load also uses up the object's one read.
bool TicketFile::LoadOnce(ErrorSet &errors) {
    // Later operations see no entries, but the values handed out stay where they are.
    if (used_) return false;
    used_ = true;
    // An unusable path leaves entries_ empty but still returns true, so the caller sees no match
    // rather than an error.
    if (PathUsable()) Load(path_.ToString(), entries_, errors);
    return true;
}

// Collects errors into a local set that is then discarded.
const char *TicketFile::Lookup(const char *server, const char *user) {
    ErrorSet ignored;
    return Lookup(server, user, ignored);
}

const char *TicketFile::Lookup(const char *server, const char *user, ErrorSet &errors) {
    if (!LoadOnce(errors)) return nullptr;
    for (const TicketEntry &e : entries_) {
        // Returns a pointer into entries_. It stays valid while the object lives, because no later
        // call on the object changes entries_.
        if (TicketEntryMatches(e, TextSpan(server), TextSpan(user))) return e.value.Data();
    }
    return nullptr;
}

void TicketFile::List(const char *user, TextBuffer &out) {
    ErrorSet ignored;
    List(user, out, ignored);
}

// Appends to out and keeps what is already there. The user must match byte for byte, without the
// case mode and without the any-user marker, so listing "bob" skips "******" entries.
void TicketFile::List(const char *user, TextBuffer &out, ErrorSet &errors) {
    if (!LoadOnce(errors)) return;
    const TextSpan wanted(user);
    for (const TicketEntry &e : entries_) {
        if (!e.user.Equals(wanted)) continue;
        out.Append(e.server);
        out.Append(" ", 1);
        out.Append(e.value);
        out.Append("\n", 1);
    }
}

// Marks the object used, so a later Lookup or List on it finds nothing.
void TicketFile::Update(const char *server, const char *user, const char *value, bool remove,
                        ErrorSet &errors) {
    used_ = true;
    if (!PathUsable()) return;
    const TextSpan serverText(server), userText(user), valueText(value);
    // A refused entry returns before FinalPath and before the lock, so nothing is created on disk.
    if (!CheckTicketEntry(path_, serverText, userText, valueText, remove, errors)) return;

    // Writers through different links to one file share the lock of the file itself.
    const std::string target = FinalPath(fs_, path_.ToString());
    // The lock is built on the resolved target rather than the link; the returned lock object is
    // held until Update returns.
    std::unique_ptr<FileObject> locked = CreateFileObject(FileKindBinary);
    locked->SetFileSystem(&fs_);
    locked->SetPath(TextSpan(target.data(), target.size()));
    std::unique_ptr<FileObject> lock = LockFile(*locked, errors);
    if (!lock) return;

    // The entries are read into a fresh local vector under the lock, so entries_ and any pointers
    // Lookup handed out are left alone.
    std::vector<TicketEntry> entries;
    Load(target, entries, errors);
    // Any load failure, TicketFileNotSecure included, stops here, so a file someone else controls
    // is never rewritten.
    if (errors.Failed()) return;
    // Removing an absent entry writes nothing, so the file's bytes and mode stay as they were.
    if (!ApplyTicketUpdate(entries, serverText, userText, valueText, remove)) return;
    Write(target, entries, errors);
}

// Formats the whole file, writes it to a temporary beside target, renames that over target and
// syncs the directory. A failure before the rename leaves target as it was.
void TicketFile::Write(const std::string &target, const std::vector<TicketEntry> &entries, ErrorSet &errors) {
    TextBuffer text;
    FormatTicketLines(entries, text);

    std::unique_ptr<FileObject> temp = CreateFileObject(FileKindBinary | FileKindSync);
    temp->SetFileSystem(&fs_);
    // Created 0600, exclusively and not through a link; deleted again unless renamed.
    if (!temp->MakeTempNear(TextSpan(target.data(), target.size()), errors)) return;
    temp->SetDeleteOnClose();
    temp->SetPermissions(PermOwnerRead);  // applied by Close, before the rename
    temp->Open(FileOpenWrite, errors);
    // Skips the write when Open already failed.
    if (!errors.Failed()) temp->Write(text.Data(), text.Length(), errors);
    // When an error is already recorded, Close reports into a throwaway set so the first error
    // stays the one reported. Otherwise a close or sync failure reaches errors and stops the
    // rename.
    ErrorSet closing;
    temp->Close(errors.Failed() ? closing : errors);  // syncs, then makes it 0400
    if (errors.Failed()) return;

    std::unique_ptr<FileObject> file = CreateFileObject(FileKindBinary);
    file->SetFileSystem(&fs_);
    file->SetPath(TextSpan(target.data(), target.size()));
    // The rename replaces target in one step, so a reader opens either the old content or the new,
    // never a mix.
    temp->Rename(*file, errors);
    if (errors.Failed()) return;

    // The rename itself reaches the disk only with the directory.
    const std::string dir = ParentOf(target);
    platform::SysError err;
    int fd = -1;
    // A read-only descriptor is enough to sync the directory. A failure from here on is reported
    // even though the new content is already in place.
    if (!fs_.Open(dir, platform::OpenRead, 0, &fd, &err)) {
        RaiseSystemError(errors, "open for read", dir.c_str(), err);
        return;
    }
    bool synced = fs_.Sync(fd, &err);
    fs_.Close(fd, nullptr);
    if (!synced) RaiseSystemError(errors, "fsync", dir.c_str(), err);
}

}  // namespace clientlib
