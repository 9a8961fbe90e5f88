/*
 * Loads two files into DiffSequences, runs a DiffSequencer on them to get an ordered list of
 * common runs, and writes the gaps between consecutive runs in the form the flags select. Every
 * writer walks the runs in pairs p, q. Units [p.endA, q.startA) of the first file are deleted,
 * units [p.endB, q.startB) of the second are inserted, and a gap with both is a change. Unit text
 * is not kept in memory: writers seek a sequence's reader to a unit's offset and copy its bytes
 * again into out_, using the newline_ and lineEndMode_ that the output target set. CompareFiles
 * must come before WriteForm, which writes nothing without a sequencer.
 */
#include "clientlib/files/diff/file_diff.h"

#include <algorithm>

#include "clientlib/files/file_object.h"
#include "clientlib/support/error_set.h"

namespace clientlib {

namespace {
using Runs = std::vector<CommonRun>;

// Both overloads widen to long long so every count can be printed with %lld, whether it is a
// size_t or an int64_t.
long long L(size_t v) { return static_cast<long long>(v); }
long long L(int64_t v) { return static_cast<long long>(v); }

// A gap in the first file between two runs means deleted units. For example, p.endA = 2 and
// q.startA = 4 delete units 2 and 3. Inserts checks the same on the second file.
bool Deletes(const CommonRun &p, const CommonRun &q) { return p.endA < q.startA; }
bool Inserts(const CommonRun &p, const CommonRun &q) { return p.endB < q.startB; }
}  // namespace

// By default the output file is opened through the process's own file system; SetFileSystem can
// replace it.
FileDiff::FileDiff() : fs_(&platform::SystemFileSystem()) {}

FileDiff::~FileDiff() = default;

// Standard output takes "\n" after headers and writes CR LF in the files' bytes as LF; the
// members' defaults give a named file "\r\n" and raw bytes.
void FileDiff::UseStandardOutput(std::FILE *stream) {
    out_.UseStream(stream);
    newline_ = "\n";
    lineEndMode_ = CrLfToLf;
}

void FileDiff::OpenOutput(const char *path, ErrorSet &errors) {
    // A null path is passed on as an empty path, so the failure is reported through errors like
    // any other bad path.
    out_.OpenFile(path ? path : "", *fs_, errors);
}

void FileDiff::CloseOutput(ErrorSet &errors) {
    // Only a file this object opened is closed; a stream given to UseStandardOutput belongs to the
    // caller.
    if (out_.OwnsFile()) out_.Close(errors);
}

void FileDiff::CompareFiles(FileObject &first, FileObject &second, const DiffFlags &flags, ErrorSet &errors) {
    // The old sequencer was built on the old sequences, so it is dropped before they are replaced.
    // A failed load below then leaves no sequencer, which makes HasChanges false and WriteForm a
    // no-op.
    sequencer_.reset();
    first_ = std::make_unique<DiffSequence>();
    second_ = std::make_unique<DiffSequence>();
    first_->Load(first, flags, errors);
    // The second file is never opened when the first one fails.
    if (errors.Failed()) return;
    second_->Load(second, flags, errors);
    if (errors.Failed()) return;
    sequencer_ = std::make_unique<DiffSequencer>(*first_, *second_);
    sequencer_->Run();
}

bool FileDiff::WriteStretch(DiffSequence &seq, size_t from, size_t to) {
    // An empty range writes nothing and reports a final line feed, so callers add no marker for
    // it.
    if (from >= to) return true;
    // One seek to the first unit's offset, then WriteUnits copies forward up to unit to.
    seq.Reader().Seek(seq.Offset(from));
    return seq.WriteUnits(out_, to, lineEndMode_);
}

bool FileDiff::WritePrefixed(DiffSequence &seq, size_t from, size_t to, const char *prefix) {
    // An empty range counts as ending in a line feed, so WriteUnifiedBlock adds no marker.
    bool lastIsLf = true;
    for (size_t u = from; u < to; ++u) {
        out_.Write(prefix);
        // Each unit needs its own seek because the prefix is written between units.
        seq.Reader().Seek(seq.Offset(u));
        lastIsLf = seq.WriteUnits(out_, u + 1, lineEndMode_);
    }
    return lastIsLf;
}

void FileDiff::WriteUnifiedBlock(DiffSequence &seq, size_t from, size_t to, const char *prefix) {
    if (!WritePrefixed(seq, from, to, prefix)) out_.Write("\n\\ No newline at end of file\n");
}

void FileDiff::WriteForm(const DiffFlags &flags) {
    // Without a sequencer (CompareFiles failed or never ran) or an output target there is nothing
    // to write.
    if (!sequencer_ || !out_.HasTarget()) return;
    switch (flags.form) {
        case ContextForm:
            WriteContext(flags.ContextLines());
            break;
        case UnifiedForm:
            WriteUnified(flags.ContextLines());
            break;
        case RcsForm:
            WriteRcs();
            break;
        case HtmlForm:
            WriteHtml();
            break;
        case SummaryForm:
            WriteSummary();
            break;
        default:
            // Any form not listed, including the flags' default, writes the normal form.
            WriteNormal();
            break;
    }
    out_.Flush();
}

void FileDiff::WriteNormal() {
    const Runs &runs = sequencer_->Runs();
    for (size_t r = 0; r + 1 < runs.size(); ++r) {
        const CommonRun &p = runs[r], &q = runs[r + 1];
        const bool del = Deletes(p, q), ins = Inserts(p, q);
        if (!del && !ins) continue;
        // The letter is 'c' when units are both deleted and inserted, 'd' when only deleted, and
        // 'a' when only inserted. Numbers are 1-based. A deletion names its lines p.endA + 1
        // through q.startA. An insertion names the line p.endA after which it goes, and a
        // deletion's second number p.endB is the line of the second file it follows. For example,
        // "a b c d" against "a d" gives p.endA = 1, q.startA = 3 and p.endB = 1, so the header is
        // "2,3d1".
        const char letter = del ? (ins ? 'c' : 'd') : 'a';
        const size_t i = del ? p.endA + 1 : p.endA;
        const size_t j = letter == 'd' ? p.endB : p.endB + 1;
        out_.Printf("%lld", L(i));
        // A range is written only when it spans more than one line.
        if (i < q.startA) out_.Printf(",%lld", L(q.startA));
        out_.Printf("%c%lld", letter, L(j));
        if (j < q.startB) out_.Printf(",%lld", L(q.startB));
        out_.Write(newline_);
        WritePrefixed(*first_, p.endA, q.startA, "< ");
        // Only a change has both halves, so only it needs the separator.
        if (letter == 'c') out_.Printf("---%s", newline_);
        WritePrefixed(*second_, p.endB, q.startB, "> ");
    }
}

FileDiff::Hunk FileDiff::HunkAt(size_t p, int64_t ctx) const {
    const Runs &runs = sequencer_->Runs();
    size_t q = p + 1;
    while (q + 1 < runs.size() && static_cast<int64_t>(runs[q].Length()) <= 2 * ctx) ++q;
    bool changed = false;
    for (size_t r = p; r < q; ++r)
        changed = changed || Deletes(runs[r], runs[r + 1]) || Inserts(runs[r], runs[r + 1]);
    // The shown range starts ctx units before the first gap and ends ctx units after the last,
    // clamped to 0 and to the file's count. For example, a change at unit 1 with ctx 3 starts at
    // max(1 - 3, 0) = 0.
    const int64_t countA = static_cast<int64_t>(first_->Count()),
                  countB = static_cast<int64_t>(second_->Count());
    return Hunk{p,
                q,
                changed,
                std::max<int64_t>(static_cast<int64_t>(runs[p].endA) - ctx, 0),
                std::min<int64_t>(static_cast<int64_t>(runs[q].startA) + ctx, countA),
                std::max<int64_t>(static_cast<int64_t>(runs[p].endB) - ctx, 0),
                std::min<int64_t>(static_cast<int64_t>(runs[q].startB) + ctx, countB)};
}

void FileDiff::WriteContext(int64_t ctx) {
    const Runs &runs = sequencer_->Runs();
    for (size_t p = 0; p + 1 < runs.size();) {
        const Hunk h = HunkAt(p, ctx);
        const size_t q = h.last;
        if (h.changed) {
            const int64_t lo = h.lo, hi = h.hi, loB = h.loB, hiB = h.hiB;
            out_.Printf("***************%s", newline_);
            // lo is 0-based and exclusive at its start, so the header prints lo + 1 through hi.
            out_.Printf("*** %lld,%lld ****%s", L(lo + 1), L(hi), newline_);
            size_t pos = static_cast<size_t>(lo);
            bool wrote = false;
            // The first half shows only gaps with deletions. The common units before each gap are
            // written with two spaces, and a gap that also inserts is marked "!" instead of "-".
            for (size_t r = p; r < q; ++r) {
                const CommonRun &a = runs[r], &b = runs[r + 1];
                if (!Deletes(a, b)) continue;
                WritePrefixed(*first_, pos, a.endA, "  ");
                WritePrefixed(*first_, a.endA, b.startA, Inserts(a, b) ? "! " : "- ");
                pos = b.startA;
                wrote = true;
            }
            // When the hunk deletes nothing, the first half is its header alone, as the
            // insertion-only output shows.
            if (wrote) WritePrefixed(*first_, pos, static_cast<size_t>(hi), "  ");
            out_.Printf("--- %lld,%lld ----%s", L(loB + 1), L(hiB), newline_);
            pos = static_cast<size_t>(loB);
            wrote = false;
            // The second half mirrors the first on the second file, marking gaps that also delete
            // with "!" and pure insertions with "+".
            for (size_t r = p; r < q; ++r) {
                const CommonRun &a = runs[r], &b = runs[r + 1];
                if (!Inserts(a, b)) continue;
                WritePrefixed(*second_, pos, a.endB, "  ");
                WritePrefixed(*second_, a.endB, b.startB, Deletes(a, b) ? "! " : "+ ");
                pos = b.startB;
                wrote = true;
            }
            if (wrote) WritePrefixed(*second_, pos, static_cast<size_t>(hiB), "  ");
        }
        // Run q served as trailing context and starts the next hunk's leading context.
        p = q;
    }
}

void FileDiff::WriteUnified(int64_t ctx) {
    const Runs &runs = sequencer_->Runs();
    for (size_t p = 0; p + 1 < runs.size();) {
        const Hunk h = HunkAt(p, ctx);
        const size_t q = h.last;
        if (h.changed) {
            const int64_t lo = h.lo, hi = h.hi, loB = h.loB, hiB = h.hiB;
            // An empty side names the line before it (lo, not lo + 1), as patch expects;
            // lo + 1 would make patch put a pure insertion one line too low.
            out_.Printf("@@ -%lld,%lld +%lld,%lld @@%s", L(hi > lo ? lo + 1 : lo), L(hi - lo),
                        L(hiB > loB ? loB + 1 : loB), L(hiB - loB), newline_);
            // Per gap: the common units of run r, then the deleted units, then the inserted ones.
            // The hunk's first run starts at lo, so only ctx units of it are shown.
            for (size_t r = p; r < q; ++r) {
                const CommonRun &a = runs[r], &b = runs[r + 1];
                WriteUnifiedBlock(*first_, r == p ? static_cast<size_t>(lo) : a.startA, a.endA, " ");
                WriteUnifiedBlock(*first_, a.endA, b.startA, "-");
                WriteUnifiedBlock(*second_, a.endB, b.startB, "+");
            }
            // Trailing context comes from the first file, from the start of run q up to hi.
            WriteUnifiedBlock(*first_, runs[q].startA, static_cast<size_t>(hi), " ");
        }
        p = q;
    }
}

void FileDiff::WriteRcs() {
    const Runs &runs = sequencer_->Runs();
    for (size_t r = 0; r + 1 < runs.size(); ++r) {
        const CommonRun &p = runs[r], &q = runs[r + 1];
        // "d" names the first deleted line and the count. For "a b c" against "a X c d", the first
        // gap gives "d2 1".
        if (Deletes(p, q)) out_.Printf("d%lld %lld%s", L(p.endA + 1), L(q.startA - p.endA), newline_);
        if (Inserts(p, q)) {
            // Insertions are placed after line q.startA of the first file, and their text follows
            // raw with no prefix. The same example goes on with "a2 1", then "X", then "a3 1" and
            // "d".
            out_.Printf("a%lld %lld%s", L(q.startA), L(q.startB - p.endB), newline_);
            WriteStretch(*second_, p.endB, q.startB);
        }
    }
}

void FileDiff::WriteHtml() {
    // Identical files write nothing at all, not even their common text.
    if (!sequencer_->HasChanges()) return;
    const Runs &runs = sequencer_->Runs();
    for (size_t r = 0; r + 1 < runs.size(); ++r) {
        const CommonRun &p = runs[r], &q = runs[r + 1];
        // Common text and deletions come from the first file. Each changed gap is wrapped as red
        // deleted text followed by blue inserted text.
        WriteStretch(*first_, p.startA, p.endA);
        if (!Deletes(p, q) && !Inserts(p, q)) continue;
        out_.Write("<font color=red>");
        WriteStretch(*first_, p.endA, q.startA);
        out_.Write("</font><font color=blue>");
        WriteStretch(*second_, p.endB, q.startB);
        out_.Write("</font>");
    }
    // The loop writes only the runs before the last, so the last run's common text is written
    // here.
    WriteStretch(*first_, runs.back().startA, runs.back().endA);
}

void FileDiff::WriteSummary() {
    const Runs &runs = sequencer_->Runs();
    int64_t addedChunks = 0, added = 0, deletedChunks = 0, deleted = 0, changedChunks = 0, changedDel = 0,
            changedIns = 0;
    for (size_t r = 0; r + 1 < runs.size(); ++r) {
        const CommonRun &p = runs[r], &q = runs[r + 1];
        const int64_t del = static_cast<int64_t>(q.startA - p.endA),
                      ins = static_cast<int64_t>(q.startB - p.endB);
        // Each gap counts once as a change, an insertion or a deletion. For example, "a b c d"
        // against "A b d e f" counts one change of 1 / 1, one deletion of 1 and one addition of 2.
        if (del > 0 && ins > 0) {
            ++changedChunks;
            changedDel += del;
            changedIns += ins;
        } else if (ins > 0) {
            ++addedChunks;
            added += ins;
        } else if (del > 0) {
            ++deletedChunks;
            deleted += del;
        }
    }
    // The summary's line feeds are literal rather than newline_, so both targets get the same
    // bytes. It is written even when nothing changed.
    out_.Printf(
        "add %lld chunks %lld lines\ndeleted %lld chunks %lld lines\nchanged %lld chunks %lld / %lld lines\n",
        L(addedChunks), L(added), L(deletedChunks), L(deleted), L(changedChunks), L(changedDel),
        L(changedIns));
}

}  // namespace clientlib
