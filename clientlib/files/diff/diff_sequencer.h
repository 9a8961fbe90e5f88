// DiffSequencer: finds the common runs of two unit sequences with a cost-bounded form of
// Myers' linear-space O(ND) algorithm. The search looks at hashes only; a stretch it finds
// is confirmed unit by unit with the sequences' equality test before it becomes a run.
//
// Cost bound: from each end at most MaxCost() edits are searched; past that the range is
// split at its middle point. Large, very different inputs therefore finish in bounded time
// with a result that is correct (it turns the first sequence into the second) but not
// always minimal.
//
// The result is an ordered list of CommonRuns. The first run starts at (0, 0) and the last
// ends at (countA, countB); either may be empty. Between two consecutive runs lies a
// change: units [prev.endA, next.startA) of the first sequence are deleted and
// [prev.endB, next.startB) of the second inserted (both may be empty: no change).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace clientlib {

class DiffSequence;

struct CommonRun {
    size_t startA, endA, startB, endB;  // end exclusive; endA - startA == endB - startB
    size_t Length() const { return endA - startA; }
};

// A diagonal stretch of the search from (x1, y1) to (x2, y2), possibly empty.
struct DiffSnake {
    size_t x1, y1, x2, y2;
};

class DiffSequencer {
public:
    DiffSequencer(DiffSequence &a, DiffSequence &b) : a_(a), b_(b) {}
    virtual ~DiffSequencer() = default;

    // Computes the runs (reads diff.slimit1, diff.slimit2 and diff.sthresh).
    void Run();

    const std::vector<CommonRun> &Runs() const { return runs_; }
    int64_t MaxCost() const { return maxCost_; }
    // True when some change between consecutive runs is not empty.
    bool HasChanges() const;

    // The cost bound for sequences of these lengths under the given settings.
    static int64_t CostBound(size_t countA, size_t countB, int64_t slimit1, int64_t slimit2, int64_t sthresh);

protected:
    // The middle snake of [xlo, xhi) x [ylo, yhi) (both ranges non-empty). Virtual so that a
    // test can hand the loop a snake that makes no progress.
    virtual DiffSnake MiddleSnake(size_t xlo, size_t ylo, size_t xhi, size_t yhi);

private:
    void Compare(size_t xlo, size_t ylo, size_t xhi, size_t yhi);
    void RecordStretch(const DiffSnake &snake);
    void AddSentinels();
    void Extend();

    DiffSequence &a_;
    DiffSequence &b_;
    int64_t maxCost_ = 42;
    std::vector<int64_t> forward_;
    std::vector<int64_t> backward_;
    std::vector<CommonRun> runs_;
};

}  // namespace clientlib
