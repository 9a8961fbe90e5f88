// What the stand-in prints for a frame it received: the command word and each parameter
// with its enforcement and value, one per line, with control characters shown escaped.
#pragma once

#include <QByteArray>

namespace fendra_standin {

// The report for one frame's payload. A payload that decodes to no command (not JSON, or
// no catalogue word) says so, except the "version" request, which is named.
QByteArray describeFrame(const QByteArray &payload);

}  // namespace fendra_standin
