/*
 * Finds the common runs of two DiffSequences: Compare splits the ranges around snakes that
 * MiddleSnake finds on hashes alone, RecordStretch keeps only pairs that Equal confirms,
 * AddSentinels frames the list with runs at both ends, and Extend pushes each run forward over
 * further equal pairs. Runs are appended in increasing order on both sides, which AddSentinels,
 * Extend and HasChanges rely on.
 */
#include "clientlib/files/diff/diff_sequencer.h"

#include <algorithm>

#include "clientlib/files/diff/diff_sequence.h"
#include "clientlib/support/configurables.h"

namespace clientlib {

namespace {
constexpr int64_t kMinCost = 42;
}  // namespace

// limit / avg, then at most avg and at least 42. Counts 1000 and 3000 give avg 2000; if slimit1
// applies and is 4,000,000, the cost is 2000. Two empty sequences give avg 0, divide by 1, cap to
// 0 and rise to 42.
int64_t DiffSequencer::CostBound(size_t countA, size_t countB, int64_t slimit1, int64_t slimit2,
                                 int64_t sthresh) {
    const int64_t avg = static_cast<int64_t>((static_cast<uint64_t>(countA) + countB) / 2);
    const int64_t limit = avg < sthresh ? slimit2 : slimit1;
    int64_t cost = limit / (avg > 0 ? avg : 1);
    cost = std::min(cost, avg);
    return std::max(cost, kMinCost);
}

// A gap on either side between consecutive runs is a change; a single run, as for two empty
// sequences, gives false.
bool DiffSequencer::HasChanges() const {
    for (size_t i = 0; i + 1 < runs_.size(); ++i) {
        if (runs_[i].endA != runs_[i + 1].startA || runs_[i].endB != runs_[i + 1].startB) return true;
    }
    return false;
}

void DiffSequencer::Run() {
    const size_t countA = a_.Count(), countB = b_.Count();
    maxCost_ = CostBound(countA, countB, ConfigValue(DiffSlimit1), ConfigValue(DiffSlimit2),
                         ConfigValue(DiffSthresh));
    // Slots cover diagonals -maxCost_ to maxCost_, with slot maxCost_ as diagonal 0; since D never
    // exceeds maxCost_, every diagonal reached fits.
    forward_.assign(static_cast<size_t>(2 * maxCost_ + 1), 0);
    backward_.assign(static_cast<size_t>(2 * maxCost_ + 1), 0);
    runs_.clear();
    // With either side empty nothing can match; the sentinels alone then describe the change.
    if (countA > 0 && countB > 0) Compare(0, 0, countA, countB);
    std::vector<int64_t>().swap(forward_);
    std::vector<int64_t>().swap(backward_);
    // Sentinels come first because Extend reads the run after each one and relies on a last run
    // ending at both counts.
    AddSentinels();
    Extend();
}

void DiffSequencer::Compare(size_t xlo, size_t ylo, size_t xhi, size_t yhi) {
    while (xlo < xhi && ylo < yhi) {
        DiffSnake s = MiddleSnake(xlo, ylo, xhi, yhi);
        // MiddleSnake is virtual, so its snake must lie in the range and be diagonal before it is
        // used.
        const bool inside = xlo <= s.x1 && s.x1 <= s.x2 && s.x2 <= xhi && ylo <= s.y1 && s.y1 <= s.y2 &&
                            s.y2 <= yhi && s.x2 - s.x1 == s.y2 - s.y1;
        bool recurse = true;
        if (!inside || (s.x2 == xlo && s.y2 == ylo)) {
            // A pass that would not move on would repeat forever: split the range in two
            // instead. The first half is searched only when it is smaller than the range,
            // so that the recursion ends too.
            const size_t x = xlo + (xhi - xlo + 1) / 2, y = ylo + (yhi - ylo + 1) / 2;
            s = DiffSnake{x, y, x, y};
            recurse = x < xhi || y < yhi;
        }
        if (recurse && xlo < s.x1 && ylo < s.y1) Compare(xlo, ylo, s.x1, s.y1);
        RecordStretch(s);
        xlo = s.x2;
        ylo = s.y2;
    }
}

DiffSnake DiffSequencer::MiddleSnake(size_t xlo, size_t ylo, size_t xhi, size_t yhi) {
    // Common units at the start, then at the end.
    size_t x = xlo, y = ylo;
    while (x < xhi && y < yhi && a_.Hash(x) == b_.Hash(y)) ++x, ++y;
    if (x > xlo) return DiffSnake{xlo, ylo, x, y};
    x = xhi;
    y = yhi;
    while (x > xlo && y > ylo && a_.Hash(x - 1) == b_.Hash(y - 1)) --x, --y;
    if (x < xhi) return DiffSnake{x, y, xhi, yhi};

    const int64_t M = static_cast<int64_t>(xhi - xlo), N = static_cast<int64_t>(yhi - ylo);
    const int64_t delta = M - N;
    const bool odd = (delta & 1) != 0;
    const int64_t mid = maxCost_;  // index of diagonal 0 in the vectors
    const int64_t X0 = static_cast<int64_t>(xlo), Y0 = static_cast<int64_t>(ylo);
    const int64_t X1 = static_cast<int64_t>(xhi), Y1 = static_cast<int64_t>(yhi);
    int64_t *fwd = forward_.data() + mid;
    int64_t *bwd = backward_.data() + mid;
    fwd[0] = X0;
    bwd[0] = X1;
    // Diagonal k is (x - X0) - (y - Y0). At cost D a pass reaches k in [-D, D], narrowed by the
    // box with its parity kept: M = 3, N = 1, D = 3 gives fLow 1 and fHigh 3. The backward bounds
    // swap M and N.
    auto fLow = [&](int64_t d) { return d > N ? d - 2 * N : -d; };
    auto fHigh = [&](int64_t d) { return d > M ? 2 * M - d : d; };
    auto bLow = [&](int64_t d) { return d > M ? d - 2 * M : -d; };
    auto bHigh = [&](int64_t d) { return d > N ? 2 * N - d : d; };

    for (int64_t D = 1; D <= maxCost_; ++D) {
        const int64_t kmin = fLow(D), kmax = fHigh(D);
        for (int64_t k = kmin; k <= kmax; k += 2) {
            // At the low edge step in y from diagonal k + 1, at the high edge step in x from k -
            // 1, otherwise take the further x.
            int64_t px = (k == kmin || (k != kmax && fwd[k - 1] < fwd[k + 1])) ? fwd[k + 1] : fwd[k - 1] + 1;
            int64_t py = Y0 + (px - X0) - k;
            const int64_t sx = px, sy = py;
            while (px < X1 && py < Y1 && a_.Hash(static_cast<size_t>(px)) == b_.Hash(static_cast<size_t>(py)))
                ++px, ++py;
            fwd[k] = px;
            // With odd delta the paths first meet in a forward pass, tested against backward
            // values of cost D - 1; with even delta in a backward pass, against forward values of
            // cost D. kb = k - delta is the same diagonal measured from (X1, Y1).
            if (odd) {
                const int64_t kb = k - delta;
                if (kb >= bLow(D - 1) && kb <= bHigh(D - 1) && px >= bwd[kb])
                    return DiffSnake{static_cast<size_t>(sx), static_cast<size_t>(sy),
                                     static_cast<size_t>(px), static_cast<size_t>(py)};
            }
        }
        const int64_t bmin = bLow(D), bmax = bHigh(D);
        for (int64_t kb = bmin; kb <= bmax; kb += 2) {
            int64_t px =
                (kb == bmax || (kb != bmin && bwd[kb - 1] < bwd[kb + 1])) ? bwd[kb - 1] : bwd[kb + 1] - 1;
            int64_t py = Y1 + (px - X1) - kb;
            const int64_t sx = px, sy = py;
            while (px > X0 && py > Y0 &&
                   a_.Hash(static_cast<size_t>(px - 1)) == b_.Hash(static_cast<size_t>(py - 1)))
                --px, --py;
            bwd[kb] = px;
            if (!odd) {
                const int64_t k = kb + delta;
                if (k >= kmin && k <= kmax && fwd[k] >= px)
                    return DiffSnake{static_cast<size_t>(px), static_cast<size_t>(py),
                                     static_cast<size_t>(sx), static_cast<size_t>(sy)};
            }
        }
    }

    // Over the cost bound: split at the middle, along whatever common stretch runs
    // through it.
    size_t x1 = xlo + (xhi - xlo) / 2, y1 = ylo + (yhi - ylo) / 2;
    // The snake may be empty; Compare copes with one that does not move.
    size_t x2 = x1, y2 = y1;
    while (x1 > xlo && y1 > ylo && a_.Hash(x1 - 1) == b_.Hash(y1 - 1)) --x1, --y1;
    while (x2 < xhi && y2 < yhi && a_.Hash(x2) == b_.Hash(y2)) ++x2, ++y2;
    return DiffSnake{x1, y1, x2, y2};
}

// A 5-unit stretch whose third pair hashes alike but is not Equal gives two runs of 2; the hash is
// compared first so Equal rereads bytes only for likely matches.
void DiffSequencer::RecordStretch(const DiffSnake &s) {
    size_t x = s.x1, y = s.y1;
    while (x < s.x2) {
        while (x < s.x2 && !(a_.Hash(x) == b_.Hash(y) && a_.Equal(x, b_, y))) ++x, ++y;
        if (x == s.x2) break;
        const size_t startX = x, startY = y;
        while (x < s.x2 && a_.Hash(x) == b_.Hash(y) && a_.Equal(x, b_, y)) ++x, ++y;
        runs_.push_back(CommonRun{startX, x, startY, y});
    }
}

void DiffSequencer::AddSentinels() {
    const size_t countA = a_.Count(), countB = b_.Count();
    if (runs_.empty() || runs_.front().startA != 0 || runs_.front().startB != 0)
        runs_.insert(runs_.begin(), CommonRun{0, 0, 0, 0});
    if (runs_.back().endA != countA || runs_.back().endB != countB)
        runs_.push_back(CommonRun{countA, countA, countB, countB});
}

// Grows each run while its next pair is Equal; a unit reaching the following run's start is taken
// from that run, and an emptied run is removed unless it is the last. Example: r = [2,4)x[2,4),
// next = [5,8)x[6,9); taking (4,4) leaves next alone, taking (5,5) shifts it to [6,8)x[7,9).
void DiffSequencer::Extend() {
    const size_t countA = a_.Count(), countB = b_.Count();
    const size_t last = runs_.size() - 1;
    std::vector<bool> removed(runs_.size(), false);
    for (size_t i = 0; i < last; ++i) {
        if (removed[i]) continue;
        CommonRun &r = runs_[i];
        size_t f = i + 1;  // the following run (never removed: see below)
        while (r.endA < countA && r.endB < countB && a_.Hash(r.endA) == b_.Hash(r.endB) &&
               a_.Equal(r.endA, b_, r.endB)) {
            const size_t pa = r.endA++, pb = r.endB++;
            CommonRun &next = runs_[f];
            if ((pa >= next.startA || pb >= next.startB) && next.startA < next.endA) {
                ++next.startA;
                ++next.startB;
                if (next.startA == next.endA && f != last) {
                    removed[f] = true;
                    do ++f;
                    while (removed[f]);
                }
            }
        }
    }
    size_t out = 0;
    for (size_t i = 0; i <= last; ++i)
        if (!removed[i]) runs_[out++] = runs_[i];
    runs_.resize(out);
}

}  // namespace clientlib
