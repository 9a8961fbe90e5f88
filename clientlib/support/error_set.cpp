#include "clientlib/support/error_set.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "clientlib/support/numbered_name.h"
#include "clientlib/support/packed_var_dict.h"
#include "clientlib/support/text_buffer.h"
#include "clientlib/support/text_ops.h"

namespace clientlib {

namespace {

enum FormatsState : int {
    FormatsStatic = 0,    // formats point at catalogue constants
    FormatsOwned = 1,     // formats point into the set's own formats buffer
    FormatsBorrowed = 2,  // some format points into bytes the set was read from
};

// Variable names are cut to this many bytes for storing and looking up.
constexpr uint32_t kMaxNameLength = 63;
// Reconstructed legacy texts stop growing here: a peer's few bytes cannot make the set
// allocate without bound.
constexpr uint64_t kMaxOwnedFormatBytes = 64u << 20;

constexpr char kWalkOffsetName[] = "errorMarshall2WalkOffset";

int ClampSeverity(int64_t severity) {
    if (severity < SeverityEmpty) return SeverityEmpty;
    if (severity > SeverityFatal) return SeverityFatal;
    return static_cast<int>(severity);
}

TextSpan CutName(const char* name, size_t length) {
    return TextSpan(name, std::min<size_t>(length, kMaxNameLength));
}

// Index of the first c in s[from, to), or `to` when there is none.
size_t FindByte(const char* s, size_t from, size_t to, char c) {
    if (from >= to) return to;
    const void* hit = std::memchr(s + from, c, to - from);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - s) : to;
}

void AppendRange(TextBuffer& out, const char* s, size_t from, size_t to) {
    if (to > from) out.Append(s + from, to - from);
}

// Reads the integers and blocks of a peer's byte form without ever leaving it.
class ByteReader {
public:
    explicit ByteReader(TextSpan bytes) : p_(bytes.Data()), end_(bytes.Data() + bytes.Length()) {}

    size_t Left() const { return static_cast<size_t>(end_ - p_); }
    const char* Position() const { return p_; }
    const char* End() const { return end_; }

    bool ReadInt32(int32_t& value) {
        if (Left() < 4) return false;
        const auto* b = reinterpret_cast<const unsigned char*>(p_);
        uint32_t v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                     (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
        value = static_cast<int32_t>(v);
        p_ += 4;
        return true;
    }
    // A 32-bit length and that many bytes; a length past the end (or negative, read as
    // unsigned) is cut to what remains.
    bool ReadBlock(TextSpan& block) {
        int32_t length;
        if (!ReadInt32(length)) return false;
        size_t n = std::min<size_t>(static_cast<uint32_t>(length), Left());
        block = TextSpan(p_, n);
        p_ += n;
        return true;
    }
    // Decimal text ending with a NUL; false when no NUL is left.
    bool ReadDecimal(int64_t& value) {
        const void* nul = std::memchr(p_, 0, Left());
        if (!nul) return false;
        const char* stop = static_cast<const char*>(nul);
        value = TextOps::ParseInteger(TextSpan(p_, static_cast<size_t>(stop - p_)));
        p_ = stop + 1;
        return true;
    }
    void Skip(size_t n) { p_ += std::min(n, Left()); }

private:
    const char* p_;
    const char* end_;
};

}  // namespace

struct ErrorSet::Detail {
    Detail() : vars(&own) {}

    VarDict* vars;  // &own, or the outside dictionary of UnmarshalDict
    PackedVarDict own;
    int count = 0;
    MessageId ids[kMaxMessages] = {};
    TextBuffer formats;
    int formatsState = FormatsStatic;
    // Offset into the latest format where AddArg looks for the next placeholder; -1: none.
    int64_t cursor = -1;

    void Reset() {
        count = 0;
        own.Clear();
        vars = &own;
        formatsState = FormatsStatic;
        cursor = -1;
    }

    // Copies every format into a fresh buffer and points the ids at the copies. A fresh
    // buffer (not appending to the old one) keeps formats that already point into the old
    // buffer valid while they are copied.
    void OwnFormats() {
        TextBuffer fresh;
        uint32_t offsets[kMaxMessages];
        for (int i = 0; i < count; ++i) {
            offsets[i] = fresh.Length();
            const char* f = ids[i].format ? ids[i].format : "";
            fresh.Extend(f, std::strlen(f));
            fresh.Extend('\0');
        }
        formats = std::move(fresh);
        for (int i = 0; i < count; ++i) ids[i].format = formats.Data() + offsets[i];
        formatsState = FormatsOwned;
    }
};

// ---- lifetime ----

ErrorSet::~ErrorSet() { delete detail_; }

ErrorSet::ErrorSet(const ErrorSet& other) { *this = other; }

ErrorSet& ErrorSet::operator=(const ErrorSet& other) {
    if (this == &other) return *this;
    severity_ = other.severity_;
    if (other.IsEmpty() || !other.detail_) return *this;
    Detail* d = Prepare();
    const Detail* s = other.detail_;
    generic_ = other.generic_;
    d->count = s->count;
    std::copy(s->ids, s->ids + s->count, d->ids);
    d->own.CopyFrom(*s->vars);
    d->vars = &d->own;
    d->formatsState = FormatsStatic;
    if (s->formatsState != FormatsStatic) d->OwnFormats();
    d->cursor = s->cursor;
    return *this;
}

ErrorSet::ErrorSet(ErrorSet&& other) noexcept
    : severity_(other.severity_), generic_(other.generic_), detail_(other.detail_) {
    other.detail_ = nullptr;
    other.severity_ = 0;
}

ErrorSet& ErrorSet::operator=(ErrorSet&& other) noexcept {
    if (this != &other) {
        delete detail_;
        severity_ = other.severity_;
        generic_ = other.generic_;
        detail_ = other.detail_;
        other.detail_ = nullptr;
        other.severity_ = 0;
    }
    return *this;
}

ErrorSet::Detail* ErrorSet::Prepare() {
    if (!detail_) detail_ = new Detail;
    return detail_;
}

// ---- raising ----

ErrorSet& ErrorSet::Raise(const MessageId& id) {
    Detail* d = Prepare();
    // Never add to a set that still reads a peer's storage: its arguments would be written
    // into the peer's dictionary and its formats could dangle.
    if (!IsEmpty() && (d->formatsState == FormatsBorrowed || d->vars != &d->own)) Snap();
    RaiseNoSnap(id);
    return *this;
}

void ErrorSet::RaiseNoSnap(const MessageId& id) {
    Detail* d = detail_;
    if (IsEmpty()) d->Reset();
    int severity = ClampSeverity(id.Severity());
    if (severity >= severity_) {
        severity_ = severity;
        generic_ = id.Generic();
    }
    if (d->count == kMaxMessages) d->count = kMaxMessages - 1;
    MessageId& slot = d->ids[d->count++];
    slot = id;
    if (!slot.format) slot.format = "";
    d->cursor = 0;
}

ErrorSet& ErrorSet::AddArg(TextSpan value) {
    Detail* d = detail_;
    if (!d || d->cursor < 0 || d->count == 0) return *this;
    const char* f = d->ids[d->count - 1].format;
    const size_t n = std::strlen(f);
    size_t p = std::min<size_t>(static_cast<size_t>(d->cursor), n);
    for (;;) {
        size_t open = FindByte(f, p, n, '%');
        if (open == n) break;
        if (open + 1 < n && f[open + 1] == '\'') {
            // A literal takes no argument: continue after its closing percent sign.
            size_t close = FindByte(f, open + 2, n, '%');
            if (close == n) break;
            p = close + 1;
            continue;
        }
        size_t close = FindByte(f, open + 1, n, '%');
        if (close == n) break;
        if (close == open + 1) {  // %%
            p = close + 1;
            continue;
        }
        if (f[open + 1] != '!') d->vars->Store(CutName(f + open + 1, close - open - 1), value);
        d->cursor = static_cast<int64_t>(close + 1);
        return *this;
    }
    d->cursor = static_cast<int64_t>(n);  // no placeholder left: later arguments are ignored
    return *this;
}

ErrorSet& ErrorSet::AddArg(const char* value) { return AddArg(TextSpan(value)); }

ErrorSet& ErrorSet::AddArg(int32_t value) {
    IntegerText text(value);
    return AddArg(text.Span());
}

// ---- reading ----

int ErrorSet::Count() const { return (detail_ && !IsEmpty()) ? detail_->count : 0; }

const MessageId* ErrorSet::IdAt(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return &detail_->ids[index];
}

bool ErrorSet::CheckId(const MessageId& id) const {
    return Count() > 0 && detail_->ids[0].SameIdentity(id);
}

VarDict& ErrorSet::Vars() const {
    // The detail is created on demand so callers always get a dictionary; this is the only
    // const operation that may allocate.
    auto* self = const_cast<ErrorSet*>(this);
    return *self->Prepare()->vars;
}

const char* ErrorSet::SeverityName(int severity) {
    static const char* const kNames[] = {"empty", "info", "warning", "error", "error"};
    return kNames[ClampSeverity(severity)];
}

// ---- formatting ----

void ErrorSet::Format(TextBuffer& out, int flags) const {
    if (IsEmpty() || !detail_) return;
    const Detail* d = detail_;
    if (severity_ != SeverityInfo) out.Clear();
    for (int i = d->count - 1; i >= 0; --i) {
        if (flags & FormatWithCode) {
            IntegerText identity(d->ids[i].Identity());
            out.Append(identity.Span());
            out.Append(":");
        }
        if (flags & FormatIndent) out.Append("\t");
        TextSpan format(d->ids[i].format);
        if (!(flags & FormatNoLocal)) {
            // The span is copied: a packed dictionary reuses its result on the next lookup.
            const TextSpan* local = d->vars->Lookup(NumberedName(TextSpan("lfmt"), i));
            if (local) format = *local;
        }
        ExpandFormat(out, format, *d->vars);
        if (i > 0 || (flags & FormatFinalNewline)) out.Append("\n");
    }
    out.Terminate();
}

void ErrorSet::ExpandFormat(TextBuffer& out, TextSpan format, VarDict& vars) {
    const char* s = format.Data();
    const size_t n = format.Length();
    size_t p = 0;
    for (;;) {
        size_t open = FindByte(s, p, n, '%');
        if (open == n) break;
        if (open + 1 < n && s[open + 1] == '\'') {
            // %'literal'%: ends at the first apostrophe directly followed by a percent sign.
            size_t close = n;
            for (size_t q = open + 2; q + 1 < n; ++q) {
                if (s[q] == '\'' && s[q + 1] == '%') {
                    close = q;
                    break;
                }
            }
            if (close == n) break;
            AppendRange(out, s, p, open);
            AppendRange(out, s, open + 2, close);
            p = close + 2;
            continue;
        }
        size_t close = FindByte(s, open + 1, n, '%');
        if (close == n) break;
        if (close == open + 1) {  // %%
            AppendRange(out, s, p, open + 1);
            p = close + 1;
            continue;
        }
        TextSpan value;
        const TextSpan* found = vars.Lookup(CutName(s + open + 1, close - open - 1));
        if (found) value = *found;
        size_t bracket = FindByte(s, p, open, '[');
        if (bracket == open) {
            AppendRange(out, s, p, open);
            if (found) out.Append(value);
            p = close + 1;
            continue;
        }
        size_t end = FindByte(s, close + 1, n, ']');
        if (end == n) break;
        AppendRange(out, s, p, bracket);
        size_t bar = FindByte(s, close + 1, end, '|');
        if (found && !value.IsEmpty()) {
            AppendRange(out, s, bracket + 1, open);
            out.Append(value);
            AppendRange(out, s, close + 1, bar);
        } else if (bar != end) {
            AppendRange(out, s, bar + 1, end);
        }
        p = end + 1;
    }
    // The rest, or everything from the end of the last closed construct when one is left
    // unclosed.
    AppendRange(out, s, p, n);
    out.Terminate();
}

// ---- independence ----

void ErrorSet::Snap() {
    Detail* d = detail_;
    if (!d) return;
    if (d->vars != &d->own) {
        d->own.CopyFrom(*d->vars);
        d->vars = &d->own;
    }
    d->OwnFormats();
    d->cursor = -1;
}

// ---- dictionaries ----

void ErrorSet::Marshal(VarDict& target, bool keepLiterals) const {
    if (IsEmpty() || !detail_) return;
    const Detail* d = detail_;
    TextBuffer stripped;
    for (int i = 0; i < d->count; ++i) {
        IntegerText code(static_cast<int32_t>(d->ids[i].code));
        target.Store(TextSpan("code"), i, code.Span());
        TextSpan format(d->ids[i].format);
        if (keepLiterals) {
            target.Store(TextSpan("fmt"), i, format);
        } else {
            stripped.Clear();
            TextOps::StripLiteralMarkers(stripped, format);
            target.Store(TextSpan("fmt"), i, stripped);
        }
    }
    if (&target == d->vars) return;
    TextSpan name, value;
    for (int i = 0; d->vars->EntryAt(i, name, value); ++i) {
        std::string_view v = name.View();
        if (v == "func" || v.substr(0, 4) == "code" || v.substr(0, 3) == "fmt") continue;
        target.Store(name, value);
    }
}

void ErrorSet::UnmarshalDict(VarDict& source) {
    Detail* d = Prepare();
    severity_ = 0;
    generic_ = 0;
    d->Reset();
    // The formats are copied rather than borrowed: a dictionary's values are not promised
    // to be followed by a NUL, and a format is read as a C string.
    TextBuffer copies;
    uint32_t offsets[kMaxMessages];
    int count = 0;
    for (; count < kMaxMessages; ++count) {
        const TextSpan* codeText = source.Lookup(TextSpan("code"), count);
        if (!codeText) break;
        // Parsed before the next lookup, which may reuse the returned span.
        uint32_t code = static_cast<uint32_t>(TextOps::ParseInteger(*codeText));
        const TextSpan* format = source.Lookup(TextSpan("fmt"), count);
        if (!format) break;
        offsets[count] = copies.Length();
        copies.Extend(format->Data(), format->Length());
        copies.Extend('\0');
        d->ids[count].code = code;
        int severity = ClampSeverity(static_cast<int>(code >> 28));
        if (severity >= severity_) {
            severity_ = severity;
            generic_ = static_cast<int>((code >> 16) & 0xFF);
        }
    }
    d->formats = std::move(copies);
    for (int i = 0; i < count; ++i) d->ids[i].format = d->formats.Data() + offsets[i];
    d->count = count;
    d->formatsState = FormatsOwned;
    d->vars = &source;
}

// ---- byte forms ----

void ErrorSet::UnmarshalPacked(TextSpan bytes) {
    Detail* d = Prepare();
    severity_ = 0;
    generic_ = 0;
    d->Reset();
    ByteReader in(bytes);
    int32_t severity, generic, declared;
    if (!in.ReadInt32(severity) || severity <= 0) return;
    severity_ = ClampSeverity(severity);
    if (!in.ReadInt32(generic)) return;
    generic_ = generic;
    if (!in.ReadInt32(declared)) return;
    int wanted = std::clamp<int32_t>(declared, 0, kMaxMessages);

    // A format is borrowed only when a NUL ends it inside the input; otherwise it is copied,
    // since formats are read as C strings.
    const char* borrowed[kMaxMessages] = {};
    uint32_t offsets[kMaxMessages] = {};
    TextBuffer copies;
    int count = 0;
    for (; count < wanted; ++count) {
        int32_t code;
        if (!in.ReadInt32(code)) break;
        TextSpan format;
        in.ReadBlock(format);  // missing length: an empty format
        if (in.Left() > 0 && *in.Position() == '\0') {
            borrowed[count] = format.Data();
        } else {
            offsets[count] = copies.Length();
            copies.Extend(format.Data(), format.Length());
            copies.Extend('\0');
        }
        in.Skip(1);  // the separator
        d->ids[count].code = static_cast<uint32_t>(code);
    }
    bool anyBorrowed = false, anyCopied = false;
    d->formats = std::move(copies);
    for (int i = 0; i < count; ++i) {
        if (borrowed[i]) {
            d->ids[i].format = borrowed[i];
            anyBorrowed = true;
        } else {
            d->ids[i].format = d->formats.Data() + offsets[i];
            anyCopied = true;
        }
    }
    d->count = count;
    d->formatsState = anyBorrowed ? FormatsBorrowed : anyCopied ? FormatsOwned : FormatsStatic;

    TextSpan name, value;
    while (in.Left() > 0) {
        if (!in.ReadBlock(name) || !in.ReadBlock(value)) break;
        d->own.Store(name, value);
    }
    if (const TextSpan* walk = d->own.Lookup(TextSpan(kWalkOffsetName))) {
        int64_t offset = TextOps::ParseInteger(*walk);
        if (count > 0 && offset >= 0 &&
            static_cast<uint64_t>(offset) < std::strlen(d->ids[count - 1].format)) {
            d->cursor = offset;
        }
        d->own.Remove(TextSpan(kWalkOffsetName));
    }
}

void ErrorSet::MarshalPacked(TextBuffer& out) const {
    auto put32 = [&out](uint32_t v) {
        char b[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
        out.Extend(b, 4);
    };
    auto putBlock = [&](const TextSpan& t) {
        put32(t.Length());
        out.Extend(t.Data(), t.Length());
    };
    out.Clear();
    put32(static_cast<uint32_t>(severity_));
    if (IsEmpty() || !detail_) {
        out.Terminate();
        return;
    }
    const Detail* d = detail_;
    put32(static_cast<uint32_t>(generic_));
    put32(static_cast<uint32_t>(d->count));
    for (int i = 0; i < d->count; ++i) {
        put32(d->ids[i].code);
        putBlock(TextSpan(d->ids[i].format));
        out.Extend('\0');
    }
    TextSpan name, value;
    for (int i = 0; d->vars->EntryAt(i, name, value); ++i) {
        if (name.View() == kWalkOffsetName) continue;
        putBlock(name);
        putBlock(value);
    }
    if (d->count > 0 && d->cursor >= 0 &&
        static_cast<uint64_t>(d->cursor) < std::strlen(d->ids[d->count - 1].format)) {
        IntegerText offset(d->cursor);
        putBlock(TextSpan(kWalkOffsetName));
        putBlock(offset.Span());
    }
    out.Terminate();
}

void ErrorSet::UnmarshalLegacy(TextSpan bytes) {
    Detail* d = Prepare();
    severity_ = 0;
    generic_ = 0;
    d->Reset();
    ByteReader in(bytes);
    int64_t severity, generic, declared;
    if (!in.ReadDecimal(severity) || severity <= 0) return;
    severity_ = ClampSeverity(severity);
    if (!in.ReadDecimal(generic)) return;
    // The code is built in unsigned arithmetic from the clamped severity and the low byte
    // of the generic code, so no value a peer sends can overflow it.
    const uint32_t code = (static_cast<uint32_t>(severity_) << 28) |
                          (static_cast<uint32_t>(static_cast<uint64_t>(generic) & 0xFF) << 16);
    generic_ = static_cast<int>((code >> 16) & 0xFF);
    if (!in.ReadDecimal(declared)) return;
    int wanted = static_cast<int>(std::clamp<int64_t>(declared, 0, kMaxMessages));
    int64_t textOffsets[kMaxMessages];
    int count = 0;
    for (; count < wanted; ++count) {
        int64_t ignoredCode;
        if (!in.ReadDecimal(ignoredCode) || !in.ReadDecimal(textOffsets[count])) break;
    }
    // The block: a decimal length, a NUL and that many bytes (cut to what remains).
    int64_t blockLength = 0;
    TextSpan block;
    if (in.ReadDecimal(blockLength)) {
        size_t n = blockLength < 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(blockLength), in.Left());
        block = TextSpan(in.Position(), n);
    }
    const char* b = block.Data();
    const size_t blockEnd = block.Length();

    TextBuffer texts;
    TextBuffer text;
    uint32_t offsets[kMaxMessages];
    for (int i = 0; i < count; ++i) {
        text.Clear();
        int64_t at = textOffsets[i];
        if (at >= 0 && static_cast<uint64_t>(at) < blockEnd) {
            size_t start = static_cast<size_t>(at);
            size_t formatEnd = FindByte(b, start, blockEnd, '\0');
            size_t arg = formatEnd < blockEnd ? formatEnd + 1 : blockEnd;
            size_t p = start;
            while (p < formatEnd && text.Length() < kMaxOwnedFormatBytes) {
                if (b[p] != '%' || p + 1 >= formatEnd) {
                    text.Extend(b[p++]);
                    continue;
                }
                if (b[p + 1] == '%') {
                    text.Extend('%');
                    p += 2;
                    continue;
                }
                if (arg >= blockEnd) break;  // the arguments ran out: the rest as it stands
                size_t argEnd = FindByte(b, arg, blockEnd, '\0');
                text.Extend(b + arg, std::min<size_t>(argEnd - arg, kMaxOwnedFormatBytes));
                arg = argEnd < blockEnd ? argEnd + 1 : blockEnd;
                p += 2;
            }
            if (p < formatEnd) {
                text.Extend(b + p, std::min<size_t>(formatEnd - p, kMaxOwnedFormatBytes));
            }
        }
        offsets[i] = texts.Length();
        // Every percent sign doubled, so that the text expands to itself.
        for (uint32_t k = 0; k < text.Length(); ++k) {
            if (texts.Length() + 3 > kMaxOwnedFormatBytes) break;
            texts.Extend(text.Data()[k]);
            if (text.Data()[k] == '%') texts.Extend('%');
        }
        texts.Extend('\0');
    }
    d->formats = std::move(texts);
    for (int i = 0; i < count; ++i) {
        d->ids[i] = MessageId{code, d->formats.Data() + offsets[i]};
    }
    d->count = count;
    d->formatsState = FormatsOwned;
}

}  // namespace clientlib
