/*
 * Tests the path operations against the real file system, and through wrappers that make chosen
 * calls fail. FailingFs fails unlink or mkdir for the paths a callback picks. NthCallFails fails
 * exactly one call, counting across status, link status, unlink, mkdir, rmdir and listing. The
 * fault tests raise that number until a run finishes without reaching the fault. TreeWithLinks
 * holds links that lead out of the tree, so each PurgeDir test can check that "outside/keep" still
 * reads "precious".
 */
#include "clientlib/files/path_operations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "clientlib/support/configurables.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/text_list.h"
#include "testing/error_set_matchers.h"
#include "testing/temp_dir.h"

namespace clientlib {
namespace {

using platform::FileSystem;
using platform::SysError;
using testing_support::FormatErrors;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

// Uses lstat, so a link counts as present even when it dangles; the tests check the link itself,
// never its target.
bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Passes the string as data pointer plus length; every call site keeps the string alive for the
// whole call.
TextSpan Span(const std::string &s) { return TextSpan(s.data(), s.size()); }

// Fails the chosen calls with the chosen error; counts every call it sees.
class FailingFs : public platform::FileSystemWrapper {
public:
    FailingFs() : FileSystemWrapper(platform::SystemFileSystem()) {}
    // A return of 0 lets the call through; any other value becomes the error code. By default
    // every call passes.
    std::function<int(const std::string &)> unlinkError = [](const std::string &) { return 0; };
    std::function<int(const std::string &)> mkdirError = [](const std::string &) { return 0; };
    int unlinkCalls = 0;

    // A failed call is counted too. A chosen failure sets *e and returns before the real file
    // system is touched.
    bool Unlink(const std::string &p, SysError *e) override {
        ++unlinkCalls;
        if (int code = unlinkError(p)) {
            *e = SysError{code};
            return false;
        }
        return FileSystemWrapper::Unlink(p, e);
    }
    // Works like Unlink: a nonzero code from mkdirError fails the call without creating anything.
    bool MakeDirectory(const std::string &p, uint32_t m, SysError *e) override {
        if (int code = mkdirError(p)) {
            *e = SysError{code};
            return false;
        }
        return FileSystemWrapper::MakeDirectory(p, m, e);
    }
};

// A tree with links that point out of it, to a directory and to a file.
struct TreeWithLinks {
    // dir is declared first, and members are initialised in declaration order, so tree and outside
    // can already use dir.file.
    TempDir dir;
    std::string tree = dir.file("tree");
    std::string outside = dir.file("outside");
    TreeWithLinks() {
        mkdir(outside.c_str(), 0700);
        dir.write("outside/keep", "precious");
        mkdir(tree.c_str(), 0700);
        mkdir((tree + "/sub").c_str(), 0700);
        dir.write("tree/a", "a");
        dir.write("tree/sub/b", "b");
        // Three link shapes: an absolute link to a directory, an absolute link to a file, and a
        // relative link to nothing.
        symlink(outside.c_str(), (tree + "/dirlink").c_str());
        symlink((outside + "/keep").c_str(), (tree + "/sub/filelink").c_str());
        symlink("missing", (tree + "/dangling").c_str());
    }
};

TEST(PathOperationsTest, PurgeDirRemovesTheTreeAndNeverFollowsALink) {
    TreeWithLinks t;
    ErrorSet errors;
    PurgeDir(platform::SystemFileSystem(), Span(t.tree), errors);
    EXPECT_THAT(errors, testing_support::HasNoErrors());
    EXPECT_FALSE(Exists(t.tree));
    // The file behind dirlink and filelink survives, so PurgeDir unlinked both links rather than
    // descending through them.
    EXPECT_EQ("precious", ReadWholeFile(t.outside + "/keep"));
}

TEST(PurgeDirTest, ALinkGivenAsTheTopIsRemovedItselfOnly) {
    TreeWithLinks t;
    std::string top = t.dir.file("toplink");
    symlink(t.outside.c_str(), top.c_str());
    ErrorSet errors;
    PurgeDir(platform::SystemFileSystem(), Span(top), errors);
    EXPECT_THAT(errors, testing_support::HasNoErrors());
    EXPECT_FALSE(Exists(top));
    EXPECT_EQ("precious", ReadWholeFile(t.outside + "/keep"));
}

// failTimes counts how many calls fail on entry "a". EBUSY twice, then success: retried, and the
// tree goes. EACCES 1000 times acts as permanent: raised, and "a" keeps the tree alive. ENOENT
// once acts as a concurrent remover.
TEST(PurgeDirTest, UnlinkFaults) {
    struct Case {
        const char *name;
        int code;        // the error of the failing unlink
        int failTimes;   // how often the entry "a" fails
        bool raised;
        bool treeGone;
    } cases[] = {
        {"busy for a moment: retried", EBUSY, 2, false, true},
        {"permission denied: raised, the rest still removed", EACCES, 1000, true, false},
        {"removed meanwhile by someone else: no error", ENOENT, 1, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TreeWithLinks t;
        FailingFs fs;
        // Captured by reference and decremented on each injected failure; once it reaches 0,
        // unlinks of "a" pass through.
        int left = c.failTimes;
        fs.unlinkError = [&](const std::string &p) {
            if (p == t.tree + "/a" && left > 0) {
                --left;
                // The file really is deleted before ENOENT is reported, so the later removal of
                // the tree directory can succeed.
                if (c.code == ENOENT) unlink(p.c_str());
                return c.code;
            }
            return 0;
        };
        ErrorSet errors;
        // No waiting between retries in tests.
        ApplySettingText("sys.rename.wait=50");
        PurgeDir(fs, Span(t.tree), errors);
        EXPECT_EQ(c.raised, errors.Failed()) << FormatErrors(errors);
        if (c.raised) {
            EXPECT_NE(std::string::npos, FormatErrors(errors).find("unlink"));
            EXPECT_NE(std::string::npos, FormatErrors(errors).find(t.tree + "/a"));
            // Only "a" failed, so the sibling subtree must be gone all the same.
            EXPECT_FALSE(Exists(t.tree + "/sub"));  // the other entries went anyway
        }
        EXPECT_EQ(c.treeGone, !Exists(t.tree));
        EXPECT_EQ("precious", ReadWholeFile(t.outside + "/keep"));
    }
}

// Fails the Nth file-system call (counting every call) with EIO, and only that one.
class NthCallFails : public platform::FileSystemWrapper {
public:
    // n counts from 1: the first call seen is call 1.
    explicit NthCallFails(int n) : FileSystemWrapper(platform::SystemFileSystem()), n_(n) {}
    // True once call number n has happened, meaning the fault was hit during the run.
    bool injected() const { return calls_ >= n_; }

    bool Status(const std::string &p, platform::FileStatus *s, SysError *e) override {
        // The && stops at Fault, so the failing call never reaches the real file system. The same
        // holds in every override below.
        return Fault(e) && FileSystemWrapper::Status(p, s, e);
    }
    bool LinkStatus(const std::string &p, platform::FileStatus *s, SysError *e) override {
        return Fault(e) && FileSystemWrapper::LinkStatus(p, s, e);
    }
    bool Unlink(const std::string &p, SysError *e) override { return Fault(e) && FileSystemWrapper::Unlink(p, e); }
    bool MakeDirectory(const std::string &p, uint32_t m, SysError *e) override {
        return Fault(e) && FileSystemWrapper::MakeDirectory(p, m, e);
    }
    bool RemoveDirectory(const std::string &p, SysError *e) override {
        return Fault(e) && FileSystemWrapper::RemoveDirectory(p, e);
    }
    bool ListDirectory(const std::string &p, std::vector<std::string> *n, SysError *e) override {
        return Fault(e) && FileSystemWrapper::ListDirectory(p, n, e);
    }

private:
    // The counter goes up before the comparison. With n_ = 3, calls 1 and 2 pass, call 3 fails
    // with EIO, and calls 4 onward pass again.
    bool Fault(SysError *e) {
        if (++calls_ != n_) return true;
        *e = SysError{EIO};
        return false;
    }
    int n_;
    int calls_ = 0;
};

TEST(PathOperationsFaultTest, PurgeDirUnderAFaultAtEveryCallNeverTouchesWhatLinksPointAt) {
    // The bound must exceed the number of calls one clean PurgeDir makes, or the loop ends in
    // ADD_FAILURE.
    for (int n = 1; n < 200; ++n) {
        SCOPED_TRACE("failing call " + std::to_string(n));
        TreeWithLinks t;
        NthCallFails fs(n);
        ErrorSet errors;
        PurgeDir(fs, Span(t.tree), errors);
        EXPECT_EQ("precious", ReadWholeFile(t.outside + "/keep"));
        // The fault was never reached because PurgeDir made fewer than n counted calls; that run
        // is the clean one and ends the test.
        if (!fs.injected()) {  // ran to the end without a fault: done
            EXPECT_FALSE(Exists(t.tree));
            EXPECT_FALSE(errors.Failed());
            return;
        }
        // A second run without faults finishes the job.
        ErrorSet again;
        // A clean rerun must finish whatever a fault left half done.
        PurgeDir(platform::SystemFileSystem(), Span(t.tree), again);
        EXPECT_FALSE(Exists(t.tree));
    }
    ADD_FAILURE() << "PurgeDir never ran without a fault";
}

TEST(PathOperationsFaultTest, MakeDirsUnderAFaultAtEveryCallNeverReportsAMissingDirectoryAsMade) {
    for (int n = 1; n < 100; ++n) {
        SCOPED_TRACE("failing call " + std::to_string(n));
        TempDir d;
        std::string leaf = d.file("a/b/c");
        NthCallFails fs(n);
        ErrorSet errors;
        // "/file" is appended so that a/b/c is the deepest directory MakeDirs must create; the
        // path itself is never made.
        MakeDirs(fs, Span(leaf + "/file"), errors);
        struct stat st;
        // stat follows links, and S_ISDIR requires a real directory.
        bool made = stat(leaf.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        EXPECT_TRUE(made || errors.Failed()) << "reported success without the directory";
        if (!fs.injected()) {
            EXPECT_TRUE(made);
            return;
        }
    }
    ADD_FAILURE() << "MakeDirs never ran without a fault";
}

TEST(MakeDirsTest, CreatesWhatIsMissingAndReportsWhatCannotBe) {
    TempDir dir;
    dir.write("file", "x");
    // "file" blocks any path that runs through it. "link" leads to "real", so "link/x/y" must
    // create real/x through the link.
    mkdir(dir.file("real").c_str(), 0700);
    symlink(dir.file("real").c_str(), dir.file("link").c_str());
    struct Case {
        const char *name;
        std::string path;
        bool fails;
        std::string mustExist;
    } cases[] = {
        {"nested", dir.file("a/b/c/file"), false, dir.file("a/b/c")},
        {"existing parents", dir.file("a/b/other"), false, dir.file("a/b")},
        {"through a link to a directory", dir.file("link/x/y"), false, dir.file("real/x")},
        {"a file in the way", dir.file("file/sub/f"), true, ""},
        {"no parent at all", "plainname", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ErrorSet errors;
        MakeDirs(platform::SystemFileSystem(), Span(c.path), errors);
        EXPECT_EQ(c.fails, errors.Failed()) << FormatErrors(errors);
        if (c.fails) {
            EXPECT_NE(std::string::npos, FormatErrors(errors).find("mkdir"));
        }
        // An empty mustExist skips the directory check for that case.
        if (!c.mustExist.empty()) {
            struct stat st;
            EXPECT_TRUE(stat(c.mustExist.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        }
    }
    // Checked after every case has run: only the directories leading to a path are made.
    EXPECT_FALSE(Exists(dir.file("a/b/c/file")));  // the path itself is not made
}

TEST(MakeDirsTest, ADirectoryMadeMeanwhileByAnotherProcessIsNoFailure) {
    TempDir dir;
    FailingFs fs;
    std::string target = dir.file("race");
    // Creates the directory and then reports EEXIST, as if another process had won the race.
    // MakeDirs must not raise for it.
    fs.mkdirError = [&](const std::string &p) {
        if (p != target) return 0;
        mkdir(p.c_str(), 0700);  // the other process wins
        return EEXIST;
    };
    ErrorSet errors;
    MakeDirs(fs, Span(target + "/f"), errors);
    EXPECT_THAT(errors, testing_support::HasNoErrors());
}

TEST(RemoveEmptyDirsTest, WalksUpWhileEmpty) {
    struct Case {
        const char *name;
        std::function<void(TempDir &)> extra;
        bool keepCwd;
        const char *firstKept;  // relative to the temporary folder, "" for the folder itself
    } cases[] = {
        {"all empty up to the folder", [](TempDir &) {}, false, ""},
        {"a file stops it", [](TempDir &d) { d.write("a/other", "x"); }, false, "a"},
        {"only .DS_Store counts as empty", [](TempDir &d) { d.write("a/b/.DS_Store", "x"); }, false, ""},
        {".DS_Store beside another entry", [](TempDir &d) {
             d.write("a/b/.DS_Store", "x");
             d.write("a/b/y", "x");
         }, false, "a/b"},
        {"the working directory is kept", [](TempDir &d) { chdir(d.file("a").c_str()); }, true, "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Saved for each case because one case changes into "a".
        char saved[4096];
        ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
        TempDir d;
        // The folder itself must stay: put a file beside the chain.
        d.write("stay", "");
        mkdir(d.file("a").c_str(), 0700);
        mkdir(d.file("a/b").c_str(), 0700);
        mkdir(d.file("a/b/c").c_str(), 0700);
        // Runs after the chain exists, so it can add files beside it or change the working
        // directory.
        c.extra(d);
        ErrorSet errors;
        // "removed-file" never existed; the walk starts from its directory a/b/c.
        RemoveEmptyDirs(platform::SystemFileSystem(), Span(d.file("a/b/c/removed-file")), c.keepCwd, errors);
        // Restored before the assertions, so the next case does not start inside this folder.
        chdir(saved);
        EXPECT_FALSE(errors.Failed());
        std::string kept = *c.firstKept ? d.file(c.firstKept) : d.path();
        EXPECT_TRUE(Exists(kept)) << kept;
        EXPECT_TRUE(Exists(d.file("stay")));
        if (*c.firstKept) {
            // The directory just below the kept one must be gone: a kept "a" means "a/b" is gone,
            // and a kept "a/b" means "a/b/c" is gone.
            std::string below = kept + (std::string(c.firstKept) == "a" ? "/b" : "/c");
            EXPECT_FALSE(Exists(below)) << below;
        } else {
            EXPECT_FALSE(Exists(d.file("a")));
        }
    }
}

TEST(RemoveEmptyDirsTest, StopsAtALink) {
    TempDir d;
    mkdir(d.file("real").c_str(), 0700);
    symlink(d.file("real").c_str(), d.file("link").c_str());
    ErrorSet errors;
    // The walk begins at the link, which it must stop at. The empty "real" stays too, because it
    // is never reached by name.
    RemoveEmptyDirs(platform::SystemFileSystem(), Span(d.file("link/f")), false, errors);
    EXPECT_TRUE(Exists(d.file("link")));
    EXPECT_TRUE(Exists(d.file("real")));
}

TEST(PathOperationsTest, ScanDirListsNamesAndReportsAMissingDirectory) {
    TempDir d;
    d.write("x", "");
    d.write(".hidden", "");
    TextList names;
    ErrorSet errors;
    ASSERT_TRUE(ScanDir(platform::SystemFileSystem(), Span(d.path()), names, errors));
    std::set<std::string> got;
    for (int i = 0; i < names.Count(); ++i) got.insert(names.Get(i)->ToString());
    // Compared as a set because ScanDir keeps the system's order; the hidden name must be listed
    // too.
    EXPECT_EQ((std::set<std::string>{".hidden", "x"}), got);

    TextList none;
    // errors is still clean here, so "scandir" can come only from this call.
    EXPECT_FALSE(ScanDir(platform::SystemFileSystem(), Span(d.file("missing")), none, errors));
    EXPECT_NE(std::string::npos, FormatErrors(errors).find("scandir"));
}

TEST(PathOperationsTest, LinkPrimitives) {
    TempDir d;
    d.write("file", "x");
    mkdir(d.file("dir").c_str(), 0700);
    FileSystem &fs = platform::SystemFileSystem();
    EXPECT_TRUE(SymlinksUsable());
    struct Case {
        const char *name, *target;
        // "file" and "dir" are relative targets, resolved from the link's own directory d.
        bool leadsToDir;
    } cases[] = {
        {"to-file", "file", false},
        {"to-dir", "dir", true},
        {"dangling", "nowhere", false},
        {"absolute", "/", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string link = d.file(c.name);
        ASSERT_EQ(0, CreateLink(fs, Span(link), TextSpan(c.target)));
        TextBuffer target;
        // The target comes back exactly as stored, not resolved, and the result is its length.
        EXPECT_EQ(static_cast<int>(strlen(c.target)), ReadLinkTarget(fs, Span(link), target));
        EXPECT_EQ(c.target, target.ToString());
        // Preset to the wrong answer, so the test proves IsLink writes the flag.
        bool isDir = !c.leadsToDir;
        EXPECT_EQ(1, IsLink(fs, Span(link), &isDir));
        EXPECT_EQ(c.leadsToDir, isDir);
    }
    SysError err;
    // The name is already taken by a regular file, so the create fails with already-exists.
    EXPECT_EQ(-1, CreateLink(fs, Span(d.file("file")), TextSpan("x"), &err));  // name taken
    EXPECT_TRUE(platform::IsAlreadyExists(err));
    TextBuffer target;
    // A regular file is not a link: ReadLinkTarget gives -1 and IsLink gives 0, while a missing
    // path gives -1.
    EXPECT_EQ(-1, ReadLinkTarget(fs, Span(d.file("file")), target, &err));
    EXPECT_EQ(0, IsLink(fs, Span(d.file("file"))));
    EXPECT_EQ(-1, IsLink(fs, Span(d.file("missing"))));
}

}  // namespace
}  // namespace clientlib
