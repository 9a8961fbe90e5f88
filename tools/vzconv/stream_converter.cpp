/*
 * Create builds zero, one or two clientlib converters. Feed appends input to pending_ and runs
 * stage 0 either into middle_, when there are two stages, or straight into the output; stage 1
 * then reads middle_. RunStage converts in chunks, counts lines and columns on whichever side is
 * UTF-8, turns an untranslatable character into "?" or stops, and leaves unconverted bytes in its
 * input string for the next call. Begin resets converter state and positions and must precede each
 * text.
 */
#include "tools/vzconv/stream_converter.h"

#include "clientlib/support/charset/converter_factory.h"

namespace vzconv {

using clientlib::CharsetConverter;
using clientlib::CharsetId;
using clientlib::CharsetNone;
using clientlib::CharsetUtf8;

std::unique_ptr<StreamConverter> StreamConverter::Create(CharsetId from, CharsetId to, bool questionMarks) {
    std::unique_ptr<StreamConverter> s(new StreamConverter);
    s->questionMarks_ = questionMarks;
    if (from == CharsetNone || to == CharsetNone) return s;  // copy
    if (from == CharsetUtf8 || to == CharsetUtf8) {
        auto c = clientlib::NewConverter(from, to);
        if (!c) return nullptr;
        // Stage 0's output is counted only when stage 0 decodes into UTF-8. When UTF-8 is the
        // source, and when there are two stages, the last stage's UTF-8 input is counted instead.
        s->countOutput_ = to == CharsetUtf8 && from != CharsetUtf8;
        s->stages_.push_back(std::move(c));
    } else {
        auto first = clientlib::NewConverter(from, CharsetUtf8);
        auto second = clientlib::NewConverter(CharsetUtf8, to);
        if (!first || !second) return nullptr;
        s->stages_.push_back(std::move(first));
        s->stages_.push_back(std::move(second));
    }
    return s;
}

void StreamConverter::Begin() {
    for (auto &c : stages_) {
        c->ResetState();
        c->SetPosition(1, 0);
        c->ClearError();
    }
    pending_.clear();
    middle_.clear();
    line_ = 1;
    column_ = 0;
}

void StreamConverter::Count(const char *p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (c == '\n') {
            ++line_;
            column_ = 0;
        } else if ((c & 0xC0) != 0x80) {
            ++column_;
        }
    }
}

StreamConverter::Status StreamConverter::RunStage(size_t stage, std::string &in, std::string *out) {
    CharsetConverter &cvt = *stages_[stage];
    // Example: cp1251 to koi8-r has two stages and countOutput_ false, so only stage 1 counts,
    // reading middle_.
    const bool counted = countOutput_ ? stage == 0 : stage + 1 == stages_.size();
    const char *src = in.data();
    const char *end = src + in.size();
    Status status = kOk;
    while (src < end) {
        size_t old = out->size();
        // Reserves 4 output bytes per remaining input byte plus 16; for example, 10 input bytes
        // add 56.
        out->resize(old + 4 * static_cast<size_t>(end - src) + 16);
        char *start = &(*out)[old];
        char *dst = start;
        const char *before = src;
        cvt.ClearError();
        cvt.Convert(src, end, dst, &(*out)[0] + out->size());
        out->resize(static_cast<size_t>(dst - out->data()));
        if (counted) {
            if (countOutput_)
                Count(start, static_cast<size_t>(dst - start));
            else
                Count(before, static_cast<size_t>(src - before));
        }
        if (cvt.LastError() == clientlib::CvtUntranslatable) {
            if (!questionMarks_) {
                status = kUntranslatable;
                break;
            }
            char mark[8];
            size_t q = cvt.WriteQuestionMark(mark, mark + sizeof mark);
            out->append(mark, q);
            // The skipped character is never passed to Count, so its column is added here.
            if (counted) ++column_;
            size_t skip = cvt.UntranslatableLength(src, end);
            // At least one byte is skipped so the loop always advances.
            src += skip ? skip : 1;
            continue;
        }
        // Nothing was consumed and nothing written: the rest is an incomplete character, kept in
        // `in` for the next Feed.
        if (src == before && dst == start) break;  // an incomplete character: carry it
    }
    in.erase(0, static_cast<size_t>(src - in.data()));
    return status;
}

StreamConverter::Status StreamConverter::Feed(const char *data, size_t n, bool last, std::string *out) {
    if (stages_.empty()) {
        out->append(data, n);
        return kOk;
    }
    pending_.append(data, n);
    std::string *firstOut = stages_.size() == 2 ? &middle_ : out;
    Status status = RunStage(0, pending_, firstOut);
    if (stages_.size() == 2) {
        // The second stage takes what the first produced, also after a failure of the
        // first, so the output and the position reach the offending character.
        Status second = RunStage(1, middle_, out);
        if (second != kOk) return second;
        // Stage 0 finished cleanly, yet UTF-8 is left in middle_ at the end: the text ended inside
        // a character.
        if (status == kOk && last && !middle_.empty()) return kTruncated;
    }
    if (status != kOk) return status;
    if (last && !pending_.empty()) return kTruncated;
    return kOk;
}

}  // namespace vzconv
