// Line-end translation between the library's LF-terminated text and a file's own line
// ends. The translators work on caller-supplied buffers and hold only the little state a
// buffer edge needs (a CR whose partner may be the first byte of the next block), so a
// text file can translate block by block without ever seeing the whole file.
//
//   style   reading from disk                        writing to disk
//   Lf      unchanged                                unchanged
//   Cr      every CR becomes LF                      every LF becomes CR
//   CrLf    CR LF becomes LF; a lone CR stays        LF becomes CR LF
//   Any     CR LF and a lone CR both become LF       unchanged
#pragma once

#include <cstddef>

namespace clientlib {

enum class LineEndStyle { Lf = 0, Cr = 1, CrLf = 2, Any = 3 };

// The line-end style a file kind asks for (bits 0xF000 of the kind): 0 and 0x3000 CrLf,
// 0x1000 Lf, 0x2000 Cr, 0x4000 Any; any other value is CrLf.
LineEndStyle LineEndStyleOfKind(unsigned kind);

// Disk bytes to library bytes.
class LineEndReader {
public:
    explicit LineEndReader(LineEndStyle style = LineEndStyle::Lf) : style_(style) {}

    void Reset(LineEndStyle style) {
        style_ = style;
        pendingCr_ = false;
        skipLf_ = false;
    }

    // Translates from [in, in + inLen) into [out, out + outRoom). Sets *consumed to the
    // input bytes taken and returns the output bytes produced. Stops when either side is
    // exhausted. A CR at the very end of the input (style CrLf) is held back until the next
    // call or Finish decides what it was; output never needs more room than the input plus
    // one byte. With nothing held back, out may equal in: the text is translated in place.
    // An output apart from the input is written in whole blocks: bytes in the room past the
    // returned count may be changed.
    size_t Translate(const char *in, size_t inLen, size_t *consumed, char *out, size_t outRoom);

    // End of the data: writes a held-back CR (at most one byte) and returns the count.
    size_t Finish(char *out, size_t outRoom);

    // True while a CR is held back waiting for the next byte.
    bool Pending() const { return pendingCr_; }

private:
    LineEndStyle style_;
    bool pendingCr_ = false;  // CrLf: a CR seen, its partner not yet
    bool skipLf_ = false;     // Any: the last byte was a CR turned into LF
};

// Library bytes to disk bytes. Stateless: an LF never depends on its neighbours.
class LineEndWriter {
public:
    explicit LineEndWriter(LineEndStyle style = LineEndStyle::Lf) : style_(style) {}
    void Reset(LineEndStyle style) { style_ = style; }

    // As LineEndReader::Translate. With CrLf an LF is only taken when both bytes of its
    // CR LF fit.
    size_t Translate(const char *in, size_t inLen, size_t *consumed, char *out, size_t outRoom);

    // True when the style copies bytes unchanged.
    bool Identity() const { return style_ == LineEndStyle::Lf || style_ == LineEndStyle::Any; }

private:
    LineEndStyle style_;
};

}  // namespace clientlib
