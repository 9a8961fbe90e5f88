/*
 * Picks, from candidates made one at a time, the file that shares the most diff units with a
 * received file, and answers the close-match dictionary with it. For each candidate, FindBestMatch
 * loads both files into DiffSequences, runs a DiffSequencer and adds up the lengths of the common
 * runs as the score. CloseMatch makes its candidates from the dictionary's numbered "toFile"
 * entries, then writes the winner's index and path, the score and the upper bound back into the
 * same dictionary.
 */
#include "clientlib/files/diff/best_match.h"

#include <algorithm>

#include "clientlib/files/diff/diff_sequence.h"
#include "clientlib/files/diff/diff_sequencer.h"
#include "clientlib/files/file_object.h"
#include "clientlib/support/catalogue/messages.h"
#include "clientlib/support/error_set.h"
#include "clientlib/support/text_buffer.h"
#include "clientlib/support/var_dict.h"

namespace clientlib {

BestMatch FindBestMatch(FileObject &received, const CandidateSource &candidates, const DiffFlags &flags,
                        ErrorSet &errors) {
    BestMatch best;
    // This is taken over every candidate, not only the winner, so "upper" may come from a losing
    // candidate.
    size_t largestEnd = 0;
    // The loop ends only when the source returns false.
    for (int n = 0;; ++n) {
        std::unique_ptr<FileObject> candidate;
        if (!candidates(n, candidate, errors)) break;
        // Clearing the errors means a skipped candidate leaves no failure for the caller.
        if (errors.Failed() || !candidate) {
            errors.Clear();
            continue;
        }
        DiffSequence r, c;
        // received is loaded again for each candidate.
        r.Load(received, flags, errors);
        if (!errors.Failed()) c.Load(*candidate, flags, errors);
        if (errors.Failed()) {
            errors.Clear();
            continue;
        }
        DiffSequencer sequencer(r, c);
        sequencer.Run();
        int64_t score = 0;
        for (const CommonRun &run : sequencer.Runs()) {
            score += static_cast<int64_t>(run.Length());
            largestEnd = std::max(largestEnd, run.endA);
        }
        // The strict comparison keeps the earliest of equal scores. Since best.score starts at 0,
        // a candidate with no common unit never wins.
        if (score > best.score) {
            best.score = score;
            best.candidate = n;
        }
    }
    best.found = best.score > 0;
    // In the tests, with a five-line received file, this gives 6 for every case that finds a
    // match.
    best.upper = static_cast<int64_t>(largestEnd) + 1;
    return best;
}

void CloseMatch(VarDict *dict, FileObject &received, const CandidateMaker &make, ErrorSet &errors) {
    if (!dict) {
        errors.Raise(MsgSupport::RequiredParameter).AddArg("clientCloseMatch");
        return;
    }
    DiffFlags flags;
    const TextSpan *flagText = dict->Lookup("diffFlags");
    flags.Parse(flagText ? *flagText : TextSpan());
    // The lambda holds dict and make by reference, so it is valid only during the FindBestMatch
    // call below.
    auto source = [&](int n, std::unique_ptr<FileObject> &file, ErrorSet &e) {
        const TextSpan *path = dict->Lookup(TextSpan("toFile"), n);
        // A missing "toFile<n>" ends the list, so a gap in the numbering hides any later
        // candidates.
        if (!path) return false;
        const TextBuffer copy(*path);
        file = make(copy, e);
        return true;
    };
    const BestMatch best = FindBestMatch(received, source, flags, errors);
    if (!best.found) return;
    const TextSpan *index = dict->Lookup(TextSpan("index"), best.candidate);
    const TextSpan *path = dict->Lookup(TextSpan("toFile"), best.candidate);
    // Both values are copied before the first Store. A missing "index<n>" is stored as empty text.
    const TextBuffer indexCopy(index ? *index : TextSpan()), pathCopy(path ? *path : TextSpan());
    dict->Store("index", indexCopy);
    dict->Store("toFile", pathCopy);
    dict->StoreInteger("lower", best.score);
    dict->StoreInteger("upper", best.upper);
}

}  // namespace clientlib
