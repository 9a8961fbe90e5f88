// Best match: which of several candidate files is most like a received file, by the diff
// engine's measure (the number of units the two have in common). The close-match handler
// of the client ("client-CloseMatch") answers the server with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "clientlib/files/diff/diff_flags.h"
#include "clientlib/support/text_span.h"

namespace clientlib {

class ErrorSet;
class FileObject;
class VarDict;

struct BestMatch {
    bool found = false;  // some candidate had a unit in common with the received file
    int candidate = -1;  // its position in the candidate list
    int64_t score = 0;   // the units it has in common with the received file
    int64_t upper = 0;   // the largest end of a common run over all candidates, plus one
};

// Makes the file object for candidate n (0, 1, ...) into file; false ends the list. A
// candidate left null, or with a failure in errors, is skipped (the errors are cleared).
using CandidateSource = std::function<bool(int n, std::unique_ptr<FileObject> &file, ErrorSet &errors)>;

// Compares received with each candidate in turn. A candidate that cannot be made, opened
// or read is skipped and its failure cleared. The earliest of equal scores wins; nothing
// is found when the best score is 0. received is opened and closed for every candidate.
BestMatch FindBestMatch(FileObject &received, const CandidateSource &candidates, const DiffFlags &flags,
                        ErrorSet &errors);

// Makes the file object for a candidate path (with the received file's kind and charset).
using CandidateMaker = std::function<std::unique_ptr<FileObject>(const TextSpan &path, ErrorSet &errors)>;

// The handler's form: the candidates are "toFile0", "toFile1", ... of dict, the flags its
// "diffFlags". When a match is found, stores "index" (the winner's "index<n>"), "toFile",
// "lower" (the score) and "upper". No dictionary: "Required parameter" with
// "clientCloseMatch".
void CloseMatch(VarDict *dict, FileObject &received, const CandidateMaker &make, ErrorSet &errors);

}  // namespace clientlib
